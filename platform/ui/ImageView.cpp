/*
 * Draws a picture into a view according to a content mode, and loads pictures from addresses
 * through the shared pf::ImageLoader. A pending load is tracked by the token that load() returns.
 * setImage(), every setImageWithURL() call and the destructor cancel the previous load. The
 * loader's callback reaches the view only through a QPointer, so a reply that arrives after the
 * view is gone does nothing.
 */
#include "platform/ui/ImageView.h"

#include "platform/media/ImageLoader.h"

#include <QPainter>
#include <QPointer>

namespace ui {

// The other constructors delegate to this one, so every image view starts out ignoring touches.
ImageView::ImageView(QWidget* parent) : View(parent) { setUserInteractionEnabled(false); }

ImageView::ImageView(const Rect& frame, QWidget* parent) : ImageView(parent) { setFrame(frame); }

ImageView::ImageView(const Image& image, QWidget* parent) : ImageView(parent)
{
    image_ = image;
    // The frame takes the picture's size in points and sits at the origin.
    setFrame({0, 0, image.size().width, image.size().height});
}

ImageView::~ImageView() { cancelImageLoad(); }

void ImageView::setImage(const Image& image)
{
    cancelImageLoad();
    // Clearing the address makes imageURL() empty once a plain picture is set.
    url_ = QUrl();
    image_ = image;
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    mode_ = mode;
    update();
}

void ImageView::cancelImageLoad()
{
    // A token of zero means no load is pending, so nothing is cancelled.
    if (loadToken_)
        pf::ImageLoader::shared().cancel(loadToken_);
    loadToken_ = 0;
}

void ImageView::setImageWithURL(const QUrl& url, const Image& placeholder, Completion completion)
{
    // The earlier load is cancelled first, so its callback cannot overwrite this placeholder.
    cancelImageLoad();
    image_ = placeholder;
    url_ = url;
    update();
    QPointer<ImageView> self(this);
    // load() answers 0 when the completion already ran (a cache hit).
    loadToken_ = pf::ImageLoader::shared().load(
        url, [self, url, completion](const QImage& img, const QString& error, pf::ImageCacheType) {
            if (!self)
                return;
            // The load is over, so a later cancelImageLoad() does not send this finished token to
            // the loader.
            self->loadToken_ = 0;
            Image result;
            if (error.isEmpty()) {
                // The loaded picture is taken at scale 1, so its point size equals its pixel size.
                result = Image(img);
                self->image_ = result;
                self->update();
            }
            // On failure the result stays null and the placeholder remains on screen; the
            // completion still runs, with the error.
            if (completion)
                completion(result, error, url);
        });
}

void ImageView::setImageWithURL(const QString& address, const Image& placeholder, Completion completion)
{
    setImageWithURL(pf::ImageLoader::shared().urlFor(address), placeholder, std::move(completion));
}

// With no picture, the size asked about comes back unchanged.
Size ImageView::sizeThatFits(Size size) const { return image_.isNull() ? size : image_.size(); }

void ImageView::draw(QPainter& p, const Rect& rect)
{
    Image img = image_;
    // Template pictures are tinted at every draw with the view's current tint colour, so a tint
    // change shows on the next repaint.
    if (img.renderingMode() == Image::RenderingMode::AlwaysTemplate)
        img = img.tinted(tintColor());
    drawImage(p, img, rect, mode_);
}

void drawImage(QPainter& p, const Image& image, const Rect& rect, ContentMode mode)
{
    if (image.isNull() || rect.isEmpty())
        return;
    const Size is = image.size();
    Rect target = rect;
    switch (mode) {
    case ContentMode::ScaleToFill:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // For a 100 x 50 picture in a 200 x 200 rect, sx is 2 and sy is 4. Fit uses 2, giving 200
        // x 100 placed 50 down. Fill uses 4, giving 400 x 200 starting 100 to the left.
        const double sx = rect.width / is.width, sy = rect.height / is.height;
        const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double w = is.width * s, h = is.height * s;
        target = {rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h};
        break;
    }
    case ContentMode::Center:
        // Center can give a target larger than the rect; the clip below cuts off the overflow.
        target = {rect.x + (rect.width - is.width) / 2, rect.y + (rect.height - is.height) / 2, is.width, is.height};
        break;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // IntersectClip keeps any clip the caller already set, and save/restore undoes both the clip
    // and the render hint.
    p.setClipRect(rect.toQRectF(), Qt::IntersectClip);
    p.drawImage(target.toQRectF(), image.qimage());
    p.restore();
}

}  // namespace ui
