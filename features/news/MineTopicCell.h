/*
 * Declares the cell and the delegate it reports to. The delegate is held weakly, the cell keeps a
 * shared pointer to its model, and subviews are held through QPointer, so a deleted child reads as
 * null.
 */
#pragma once
// One subscribed topic in the subscriptions list: round picture, name, and a button
// that asks the delegate to unsubscribe. Rows are kRowHeight high.

#include "features/news/TopicRecords.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class MineTopicCell;

class MineTopicCellDelegate {
public:
    virtual ~MineTopicCellDelegate() = default;
    // Called on a button tap with the tapping cell and the model it showed then, which can be
    // null; the cell itself changes nothing.
    virtual void mineTopic(MineTopicCell* cell, const MineTopicModelPtr& model) = 0;
};

class MineTopicCell : public ui::TableViewCell {
public:
    // The list gives every row this height; layoutSubviews centres the 40-point icon and 30-point
    // button within it.
    static constexpr double kRowHeight = 60;

    explicit MineTopicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                           const QString& reuseIdentifier = QStringLiteral("MineTopicCell"), QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<MineTopicCellDelegate> d) { delegate_ = std::move(d); }
    const MineTopicModelPtr& MineTopicM() const { return model_; }
    void setMineTopicM(const MineTopicModelPtr& m);

    ui::ImageView* iconImage() const { return icon_; }
    ui::Label* titleLab() const { return title_; }
    ui::Button* cancelBtn() const { return cancel_; }

    void layoutSubviews() override;

private:
    void CancelButton();

    ui::WeakDelegate<MineTopicCellDelegate> delegate_;
    MineTopicModelPtr model_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> title_;
    QPointer<ui::Button> cancel_;
};
