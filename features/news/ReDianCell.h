#pragma once
// The cell of one news row: picture on the left, title, source and time on the right.
// Every list gives it a row of kRowHeight.

#include "features/news/ReDianModel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class ReDianCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 100;

    explicit ReDianCell(const QString& reuseIdentifier = QStringLiteral("ReDianCell"), QWidget* parent = nullptr);

    const ReDianModelPtr& RedianM() const { return redianM_; }
    // Replaces every text and the picture.
    void setRedianM(ReDianModelPtr model);

    ui::Label* titleLab() const { return titleLab_; }
    ui::Label* fromLab() const { return fromLab_; }
    ui::Label* timeLab() const { return timeLab_; }
    ui::ImageView* imageV() const { return imageV_; }

    void layoutSubviews() override;

private:
    ReDianModelPtr redianM_;
    QPointer<ui::Label> titleLab_;
    QPointer<ui::Label> fromLab_;
    QPointer<ui::Label> timeLab_;
    QPointer<ui::ImageView> imageV_;
};
