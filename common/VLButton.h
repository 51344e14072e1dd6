#pragma once
// A picture-over-title tile: a round picture with the title under it (share panel,
// tools tab tiles, crop choices).

#include "common/ZuoWuXuanZeModel.h"
#include "platform/ui/Button.h"

#include <QVariantList>

#include <memory>

class VLButton : public ui::Button {
public:
    explicit VLButton(QWidget* parent = nullptr);
    explicit VLButton(const ui::Rect& frame, QWidget* parent = nullptr);

    // Shows the crop: its picture (loaded, with the placeholder meanwhile) and its name.
    std::shared_ptr<ZuoWuXuanZeModel> ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop);

    // Kept for the owner; the button does nothing with it.
    QVariantList linkArr() const { return linkArr_; }
    void setLinkArr(const QVariantList& links) { linkArr_ = links; }

    void layoutSubviews() override;

private:
    void setUp();
    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    QVariantList linkArr_;
};
