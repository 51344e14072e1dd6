#pragma once
// One group of option buttons, three to a row, 44 points high with 5-point gaps. Its
// subviews are its buttons: the i-th shows the i-th option; buttons beyond the options
// are hidden, never removed, and keep their counts. Every tap posts
// "UIClickSymptomButtonNotification" (object: this view, "key": the tapped ZZButton,
// its count already raised); keeping the chosen list is the listener's task.

#include "features/tools/ShaiXuanModels.h"
#include "features/tools/ZhengZhuangModels.h"
#include "platform/ui/View.h"

#include <functional>
#include <vector>

class ZZButton;

class ButtonListView : public ui::View {
public:
    static constexpr const char* kClickNotification = "UIClickSymptomButtonNotification";

    explicit ButtonListView(QWidget* parent = nullptr) : ui::View(parent) { }

    const std::vector<zhengzhuagnModelPtr>& ZhenZhuangArray() const { return options_; }
    void setZhenZhuangArray(std::vector<zhengzhuagnModelPtr> options);

    const std::vector<ShaiXuanListModelPtr>& ShaiXuanArray() const { return filterOptions_; }
    // A filter group: the same buttons, titles on one line.
    void setShaiXuanArray(std::vector<ShaiXuanListModelPtr> options);

    ZZButton* buttonAt(int i) const;
    void clickButton(ZZButton* sender);
    void layoutSubviews() override;

    // The ZZButton of a click notification, or null.
    static ZZButton* buttonOf(const QVariantMap& userInfo);

private:
    // At least `n` buttons; each one's option is given by `show`, those past `n` hidden.
    void showOptions(int n, bool wraps, const std::function<void(ZZButton*, int)>& show);

    std::vector<zhengzhuagnModelPtr> options_;
    std::vector<ShaiXuanListModelPtr> filterOptions_;
};
