#pragma once
// One topic of the catalogue: round picture, name, and the subscribe button ("＋订阅"
// in red, or "取消订阅" in light grey when followed), whose taps go to the delegate.

#include "features/news/TopicRecords.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class DingYueCell;

class DingYueDelegate {
public:
    virtual ~DingYueDelegate() = default;
    virtual void dingYueCell(DingYueCell* cell, ui::Button* button, const RightModelPtr& model) = 0;
};

class DingYueCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 60;

    explicit DingYueCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                         const QString& reuseIdentifier = QStringLiteral("Rcell"), QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<DingYueDelegate> d) { delegate_ = std::move(d); }
    const RightModelPtr& rightM() const { return model_; }
    void setRightM(const RightModelPtr& m);

    ui::ImageView* iconImage() const { return icon_; }
    ui::Label* nameLab() const { return name_; }
    ui::Button* dingYueBtn() const { return button_; }

    void layoutSubviews() override;

private:
    void DingYueButton();

    ui::WeakDelegate<DingYueDelegate> delegate_;
    RightModelPtr model_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> name_;
    QPointer<ui::Button> button_;
};
