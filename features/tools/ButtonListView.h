#pragma once
// One group of option buttons, three to a row, 44 points high with 5-point gaps. Option i
// sits in grid place i. Only the places near sight have buttons (a long group costs what
// a screenful does), built as the enclosing list scrolls; a button that was tapped keeps
// its place for the view's life, as a chosen list holds on to it. Buttons beyond the
// options are hidden, never removed, and keep their counts. Every tap posts
// "UIClickSymptomButtonNotification" (object: this view, "key": the tapped ZZButton,
// its count already raised); keeping the chosen list is the listener's task.

#include "features/tools/ShaiXuanModels.h"
#include "features/tools/ZhengZhuangModels.h"
#include "platform/ui/NearSight.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class ZZButton;

class ButtonListView : public ui::View {
public:
    static constexpr const char* kClickNotification = "UIClickSymptomButtonNotification";

    explicit ButtonListView(QWidget* parent = nullptr);

    const std::vector<zhengzhuagnModelPtr>& ZhenZhuangArray() const { return options_; }
    void setZhenZhuangArray(std::vector<zhengzhuagnModelPtr> options);

    const std::vector<ShaiXuanListModelPtr>& ShaiXuanArray() const { return filterOptions_; }
    // A filter group: the same buttons, titles on one line.
    void setShaiXuanArray(std::vector<ShaiXuanListModelPtr> options);

    // The button of grid place i, built when it is an option's place and has none yet;
    // null past the options where no button was ever built.
    ZZButton* buttonAt(int i);
    void clickButton(ZZButton* sender);
    void layoutSubviews() override;

    // The ZZButton of a click notification, or null.
    static ZZButton* buttonOf(const QVariantMap& userInfo);

private:
    // Shows `n` options; each button's option is given by `show`, those past `n` hidden.
    void showOptions(int n, bool wraps, std::function<void(ZZButton*, int)> show);
    // Builds the buttons of the places near sight; untapped ones far from it go spare.
    void fillNearSight();
    ZZButton* place(int i);
    ui::Rect frameOf(int i) const;

    std::vector<zhengzhuagnModelPtr> options_;
    std::vector<ShaiXuanListModelPtr> filterOptions_;
    int count_ = 0;
    bool wraps_ = false;
    std::function<void(ZZButton*, int)> show_;
    std::map<int, QPointer<ZZButton>> places_;
    std::vector<QPointer<ZZButton>> spare_;
    ui::ScrollFollower follower_;
};
