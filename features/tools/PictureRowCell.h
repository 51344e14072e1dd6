#pragma once
// A row of a disease list, 80 points high: the picture on the left, the name and two
// lines of description beside it, and room on the right that subclasses may fill.

#include "platform/ui/TableView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class PictureRowCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 80;

    explicit PictureRowCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            const QString& reuseIdentifier = {});

    ui::ImageView* ZDImageView() const { return imageView_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* detailLab() const { return detailLab_; }

    void layoutSubviews() override;

protected:
    // Shows a picture (loading, with `placeholder` meanwhile), a name and a description.
    void show(const QString& image, const QString& placeholder, const QString& name, const QString& detail);
    // Width kept free at the right of the texts.
    virtual double trailingWidth() const { return 0; }

private:
    ui::ImageView* imageView_;
    ui::Label* nameLabel_;
    ui::Label* detailLab_;
};
