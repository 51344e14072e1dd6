#include "features/questions/PhotoListView.h"

#include "features/questions/ShowPictureViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

#include <QUrl>

ClikedImageView::ClikedImageView(QWidget* parent) : ui::ImageView(parent) { }

void ClikedImageView::addTarget(Action action)
{
    action_ = std::move(action);
    setUserInteractionEnabled(true);
}

void ClikedImageView::touchesBegan(const ui::Touch& t)
{
    ui::ImageView::touchesBegan(t);
    if (action_)
        action_(this);
}

PhotoListView::PhotoListView(QWidget* parent) : ui::View(parent) { }

void PhotoListView::setPhotoArr(const QStringList& photos)
{
    photoArr_ = photos;
    removeAllSubviews();
    for (int i = 0; i < photos.size(); ++i) {
        auto* picture = new ClikedImageView;
        picture->addTarget(ui::guard(this, &PhotoListView::clicKImageView));
        picture->setTag(i);
        picture->setImageWithURL(QUrl(photos[i]), ui::Image::named(QStringLiteral("placehoderImage")));
        addSubview(picture);
    }
    setNeedsLayout();
}

void PhotoListView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const double side = width();
    const QList<ui::View*> pictures = subviews();
    for (int i = 0; i < pictures.size(); ++i)
        pictures[i]->setFrame({0, i * (side + 5), side, side});
}

void PhotoListView::clicKImageView(ClikedImageView* view)
{
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* root = window ? window->rootViewController().get() : nullptr;
    if (!root || !view)
        return;
    auto browser = std::make_shared<ShowPictureViewController>();
    browser->setPhotos(photoArr_);
    browser->setTags(view->tag());
    root->presentViewController(browser, true);
}
