#pragma once
// The cell of one "nid" article row: picture on the left, title, source and time on
// the right, in a row of kRowHeight.

#include "features/news/ZiXunCollectionModel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class ZiXunCollectionCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 100;

    explicit ZiXunCollectionCell(const QString& reuseIdentifier = QStringLiteral("ZiXunCollectionCell"),
                                 QWidget* parent = nullptr);

    const ZiXunCollectionModelPtr& ziXunCollectionM() const { return model_; }
    // Replaces every text and the picture (its address escaped as UTF-8).
    void setZiXunCollectionM(ZiXunCollectionModelPtr model);

    ui::Label* titleLab() const { return titleLab_; }
    ui::Label* fromLab() const { return fromLab_; }
    ui::Label* timeLab() const { return timeLab_; }
    ui::ImageView* imageV() const { return imageV_; }

    void layoutSubviews() override;

private:
    ZiXunCollectionModelPtr model_;
    QPointer<ui::Label> titleLab_;
    QPointer<ui::Label> fromLab_;
    QPointer<ui::Label> timeLab_;
    QPointer<ui::ImageView> imageV_;
};
