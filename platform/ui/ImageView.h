#pragma once
// Shows a picture. Pictures from the network go through pf::ImageLoader (memory and
// disk caches, platform/media):
//
//   avatar->setImageWithURL(url, ui::Image::named("placehoderImage"));
//
// Image views take no touches by default.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace ui {

enum class ContentMode {
    ScaleToFill,      // stretched to the bounds (default)
    ScaleAspectFit,   // whole picture, centred, aspect kept
    ScaleAspectFill,  // fills the bounds, aspect kept, overflow cut
    Center,           // natural size, centred
};

class ImageView : public View {
public:
    // Called once per setImageWithURL when the picture arrived or failed (not when
    // the load was cancelled or replaced). `error` is empty on success.
    using Completion = std::function<void(const Image& image, const QString& error, const QUrl& url)>;

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const Rect& frame, QWidget* parent = nullptr);
    // Sized to the picture.
    explicit ImageView(const Image& image, QWidget* parent = nullptr);
    ~ImageView() override;

    Image image() const { return image_; }
    void setImage(const Image& image);
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode mode);

    // Shows `placeholder` at once, then the picture at `url` when it arrives (at once
    // when cached in memory). A later call or setImage() replaces it.
    // On failure the placeholder stays.
    void setImageWithURL(const QUrl& url, const Image& placeholder = {}, Completion completion = {});
    // The same for an address as text (as a server reply gives it): a text seen lately
    // is not parsed again.
    void setImageWithURL(const QString& address, const Image& placeholder = {}, Completion completion = {});
    // The address of the last setImageWithURL (empty after setImage()).
    QUrl imageURL() const { return url_; }
    void cancelImageLoad();

    // The picture's size in points (the current size when there is none).
    Size sizeThatFits(Size size) const override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    Image image_;
    ContentMode mode_ = ContentMode::ScaleToFill;
    QUrl url_;
    unsigned long long loadToken_ = 0;
};

// Draws `image` into `rect` by `mode` (for views that paint pictures themselves).
void drawImage(QPainter& p, const Image& image, const Rect& rect, ContentMode mode);

}  // namespace ui
