#pragma once
// A picture full screen on black with its description, a back button and "保存", which
// puts the picture into the photo album once it has arrived.

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class TuJiDetailViewController : public ui::ViewController {
public:
    TuJiDetailViewController();
    ~TuJiDetailViewController() override;

    const QString& imageraw() const { return imageraw_; }
    void setImageraw(const QString& v) { imageraw_ = v; }
    const QString& detail() const { return detail_; }
    void setDetail(const QString& v) { detail_ = v; }

    ui::Button* backBtn() const { return backBtn_; }
    ui::ImageView* detailImage() const { return detailImage_; }
    ui::Label* detailLabel() const { return detailLabel_; }
    ui::Button* saveBtn() const { return saveBtn_; }
    // Holds the picture and its description.
    ui::ScrollView* scrollView() const { return scrollView_; }
    // True once the picture itself (not its placeholder) shows.
    bool hasPicture() const { return loaded_; }

    void save();

protected:
    void viewDidLoad() override;

private:
    QString imageraw_;
    QString detail_;
    bool loaded_ = false;
    QPointer<ui::Button> backBtn_;
    QPointer<ui::ImageView> detailImage_;
    QPointer<ui::Label> detailLabel_;
    QPointer<ui::Button> saveBtn_;
    QPointer<ui::ScrollView> scrollView_;
};
