#pragma once
// The crop chooser's crop pane: the crops as picture tiles, three to a row; it scrolls
// when they do not fit. Only the rows near sight have tiles, built as the pane scrolls,
// so a long list costs what a screenful does. A tap opens the tool named by `flag` (the
// tool's kind list address) with the tapped crop, on the selected tab's stack.

#include "features/tools/GongJuModel.h"
#include "platform/ui/ScrollView.h"

#include <QList>
#include <QPointer>

#include <map>

class VLButton;
namespace ui {
class ViewController;
}

class contentView : public ui::ScrollView {
public:
    explicit contentView(const ui::Rect& frame, QWidget* parent = nullptr);

    const QString& flag() const { return flag_; }
    void setFlag(const QString& flag) { flag_ = flag; }
    const std::vector<ZuoWuXuanZeModelPtr>& rightArray() const { return rightArray_; }
    // Replaces the tiles.
    void setRightArray(std::vector<ZuoWuXuanZeModelPtr> crops);
    // The tiles built (those near sight), in crop order.
    QList<VLButton*> tiles() const;

    void clickZuoWuButton(VLButton* sender);
    // Pushes `vc` on the navigation stack of the selected tab.
    static void controlllerKip(std::shared_ptr<ui::ViewController> vc);

    void layoutSubviews() override;

protected:
    void boundsDidChange() override { fillNearSight(); }

private:
    // Builds the tiles of the rows near sight; those far from it go.
    void fillNearSight();

    QString flag_;
    std::vector<ZuoWuXuanZeModelPtr> rightArray_;
    std::map<int, QPointer<VLButton>> tiles_;  // by crop index
};
