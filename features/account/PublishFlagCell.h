/*
 * Declares the tag grid cell: the model it shows, its checked state and the three subviews it
 * creates and lays out itself. The subviews are held through QPointer, so the accessors return
 * null once a subview is destroyed. The reuse identifier defaults to the class name.
 */
#pragma once
// A tag of the subscription grid: its round picture, its name and the chosen mark.

#include "features/account/PublishFlagModel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>

class PublishFlagCell : public ui::CollectionViewCell {
public:
    explicit PublishFlagCell(const QString& reuseIdentifier = QStringLiteral("PublishFlagCell"),
                             QWidget* parent = nullptr);

    PublishFlagModelPtr publishM() const { return publishM_; }
    void setPublishM(PublishFlagModelPtr model);
    bool isChecked() const { return isChecked_; }
    void setChecked(bool checked);

    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::ImageView* flagImage() const { return flagImage_; }

    void layoutSubviews() override;

private:
    PublishFlagModelPtr publishM_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::ImageView> flagImage_;
    bool isChecked_ = false;
};
