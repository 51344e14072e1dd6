/*
 * Builds the full-screen picture page when its view loads: back and save buttons sit on the root
 * view, and a scroll view inserted beneath them holds the picture and its description label. The
 * picture is fetched from imageraw_ through PictureAddress. Its completion sets loaded_, and
 * save() checks that flag before writing the shown image to the photo library. Both button actions
 * and the completion go through ui::guard with this.
 */
#include "features/companies/TuJiDetailViewController.h"

#include "common/Extensions.h"
#include "platform/media/Photos.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

TuJiDetailViewController::TuJiDetailViewController() = default;

TuJiDetailViewController::~TuJiDetailViewController() = default;

void TuJiDetailViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::blackColor());
    const double W = root->width();

    auto* back = new ui::Button();
    back->setBackgroundImage(ui::Image::named(QStringLiteral("show_image_back_icon")));
    back->sizeToFit();
    back->setOrigin({30, 40});
    back->addTarget(ui::guard(this, [](TuJiDetailViewController* self) { self->dismissViewControllerAnimated(true); }));
    root->addSubview(back);
    backBtn_ = back;

    // The picture and its description scroll, so a description longer than the page can
    // be read to its end; back and "保存" stay where they are, above them.
    auto* scroll = new ui::ScrollView(root->bounds());
    scroll->setShowsHorizontalScrollIndicator(false);
    root->insertSubview(scroll, 0);
    scrollView_ = scroll;

    // A W by W square placed 30 points below the back button's bottom edge; the back button is on
    // the root view, so its frame is only used here for the offset.
    auto* picture = new ui::ImageView(ui::Rect(0, back->frame().maxY() + 30, W, W));
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    scroll->addSubview(picture);
    detailImage_ = picture;
    picture->setImageWithURL(
        PictureAddress::url(imageraw_), ui::Image::named(QStringLiteral("placehoderImage")),
        ui::guard(this, [](TuJiDetailViewController* self, const ui::Image& image, const QString& error, const QUrl&) {
            // Stays false on an error or a null image, so the placeholder never counts as a
            // picture that can be saved.
            self->loaded_ = error.isEmpty() && !image.isNull();
        }));

    const ui::Font font = ui::Font::systemFont(13);
    // Measured to W - 10 so the label, at x 5, keeps a 5-point margin on each side.
    const ui::Size text = StringExtension::sizeWithFont(detail_, font, W - 10);
    auto* label = new ui::Label(ui::Rect(5, picture->frame().maxY() + 10, text.width, text.height));
    label->setText(detail_);
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextColor(ui::Color::whiteColor());
    scroll->addSubview(label);
    detailLabel_ = label;
    // Never shorter than the view. If the label ends at 500 on a 667-high view, the content is 667
    // high; if it ends at 900, it is 910.
    scroll->setContentSize({W, std::max(root->height(), label->frame().maxY() + 10)});

    // 60 wide with its right edge 20 points from the screen's edge, level with the back button.
    auto* saveButton = new ui::Button(ui::Rect(W - 60 - 20, back->y(), 60, 40));
    saveButton->setTitle(QStringLiteral("保存"));
    saveButton->setTitleColor(ui::Color::whiteColor());
    saveButton->addTarget(ui::guard(this, &TuJiDetailViewController::save));
    root->addSubview(saveButton);
    saveBtn_ = saveButton;
}

void TuJiDetailViewController::save()
{
    if (!loaded_ || !detailImage_) {
        ui::ProgressHUD::showError(QStringLiteral("图片正在下载"));
        return;
    }
    // Saves whatever image the view holds at that moment.
    if (pf::PhotoLibrary::shared().saveImage(detailImage_->image().qimage()))
        ui::ProgressHUD::showSuccess(QStringLiteral("保存成功"));
    else
        ui::ProgressHUD::showError(QStringLiteral("保存失败"));
}
