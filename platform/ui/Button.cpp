/*
 * Button keeps a title, title colour, picture and background picture per control state, each in a
 * hash keyed by the state bitmask. Every setter stores its value and calls refreshContent, which
 * resolves the current state through lookup and pushes the text, colour and picture into the child
 * label and image view. Custom buttons darken their picture while highlighted and fade it while
 * disabled, unless a picture exists for that state; other types tint any picture not marked
 * AlwaysOriginal with the resolved title colour. layoutSubviews centres the picture and title side
 * by side in the content rect, and draw stretches the resolved background over the given rect.
 * Pictures loaded from a URL arrive later and go through the same setters.
 */
#include "platform/ui/Button.h"

#include "platform/media/ImageLoader.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

namespace ui {

namespace {

// Converts to premultiplied ARGB and paints black at alpha 90 with SourceAtop, so only pixels that
// are already covered darken and transparent areas stay transparent. Scale and rendering mode
// carry over, and a null image comes back unchanged.
Image darkened(const Image& img)
{
    if (img.isNull())
        return img;
    QImage out = img.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), QColor(0, 0, 0, 90));
    p.end();
    return Image(out, img.scale()).withRenderingMode(img.renderingMode());
}

// Draws the picture at 40% opacity onto a transparent canvas of the same size, keeping its scale
// and rendering mode; a null image comes back unchanged.
Image faded(const Image& img)
{
    if (img.isNull())
        return img;
    QImage out(img.qimage().size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.4);
    p.drawImage(0, 0, img.qimage());
    p.end();
    return Image(out, img.scale()).withRenderingMode(img.renderingMode());
}

}  // namespace

// Both child views start hidden; refreshContent shows each one only when the resolved title or
// picture is non-empty.
Button::Button(ButtonType type, QWidget* parent)
    : Control(parent), type_(type), titleLabel_(new Label(this)), imageView_(new ImageView(this))
{
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    imageView_->setContentMode(ContentMode::Center);
    imageView_->setHidden(true);
    titleLabel_->setHidden(true);
    refreshContent();
}

Button::Button(const Rect& frame, ButtonType type, QWidget* parent) : Button(type, parent) { setFrame(frame); }

// Resolution order: the exact state, then Selected, Highlighted and Disabled (each tried only if
// that bit is in `state`), then Normal, then `fallback`. Example: for Selected|Highlighted with
// only Highlighted and Normal set, the exact key misses, Selected is missing, and the Highlighted
// value is returned.
template <class T> T Button::lookup(const QHash<unsigned, T>& map, unsigned state, const T& fallback)
{
    auto find = [&](unsigned s, T* out) {
        auto it = map.constFind(s);
        if (it == map.constEnd())
            return false;
        *out = *it;
        return true;
    };
    // T must be default-constructible; `v` is read only after a successful find.
    T v;
    if (find(state, &v))
        return v;
    if ((state & ControlStateSelected) && find(ControlStateSelected, &v))
        return v;
    if ((state & ControlStateHighlighted) && find(ControlStateHighlighted, &v))
        return v;
    if ((state & ControlStateDisabled) && find(ControlStateDisabled, &v))
        return v;
    if (find(ControlStateNormal, &v))
        return v;
    return fallback;
}

void Button::setTitle(const QString& title, unsigned state)
{
    titles_[state] = title;
    refreshContent();
}

QString Button::title(unsigned state) const { return lookup(titles_, state, QString()); }

void Button::setTitleColor(const Color& color, unsigned state)
{
    titleColors_[state] = color;
    refreshContent();
}

Color Button::titleColor(unsigned state) const
{
    // For System buttons the tint colour is the fallback. Disabled without an explicit Disabled
    // colour turns white at 0.56, even if Normal has a colour, and it is checked first, so
    // Disabled|Highlighted is grey. A highlighted state with neither an exact nor a Highlighted
    // entry keeps the colour at a fifth of its alpha (1 becomes 0.2).
    if (type_ == ButtonType::System) {
        Color c = lookup(titleColors_, state, tintColor());
        if ((state & ControlStateDisabled) && !titleColors_.contains(ControlStateDisabled))
            c = Color::white(0.56);
        else if ((state & ControlStateHighlighted) && !titleColors_.contains(state) &&
                 !titleColors_.contains(ControlStateHighlighted))
            c = c.withAlpha(c.alpha * 0.2);
        return c;
    }
    return lookup(titleColors_, state, Color::whiteColor());
}

void Button::setImage(const Image& image, unsigned state)
{
    images_[state] = image;
    refreshContent();
}

Image Button::image(unsigned state) const { return lookup(images_, state, Image()); }

void Button::setBackgroundImage(const Image& image, unsigned state)
{
    backgrounds_[state] = image;
    refreshContent();
}

Image Button::backgroundImage(unsigned state) const { return lookup(backgrounds_, state, Image()); }

// The placeholder shows at once. The QPointer lets the callback do nothing if the button is gone,
// and on a load error the placeholder stays.
void Button::setImageWithURL(const QUrl& url, unsigned state, const Image& placeholder)
{
    setImage(placeholder, state);
    QPointer<Button> self(this);
    pf::ImageLoader::shared().load(url,
                                   [self, state, url](const QImage& img, const QString& error, pf::ImageCacheType) {
                                       if (self && error.isEmpty())
                                           self->setImage(Image(img), state);
                                   });
}

void Button::setBackgroundImageWithURL(const QUrl& url, unsigned state, const Image& placeholder)
{
    setBackgroundImage(placeholder, state);
    QPointer<Button> self(this);
    pf::ImageLoader::shared().load(url, [self, state](const QImage& img, const QString& error, pf::ImageCacheType) {
        if (self && error.isEmpty())
            self->setBackgroundImage(Image(img), state);
    });
}

// Insets only move the children, so they request a layout rather than a content refresh.
void Button::setContentEdgeInsets(const EdgeInsets& e)
{
    contentInsets_ = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(const EdgeInsets& e)
{
    titleInsets_ = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(const EdgeInsets& e)
{
    imageInsets_ = e;
    setNeedsLayout();
}

void Button::stateDidChange() { refreshContent(); }

// Only System buttons derive colours from the tint, so Custom buttons ignore tint changes.
void Button::tintColorDidChange()
{
    if (type_ == ButtonType::System)
        refreshContent();
}

void Button::refreshContent()
{
    const unsigned s = state();
    const QString t = currentTitle();
    // The comparison is made before setText overwrites the label's text.
    const bool titleChanged = t != titleLabel_->text();
    titleLabel_->setText(t);
    titleLabel_->setTextColor(titleColor(s));
    titleLabel_->setHidden(t.isEmpty());

    Image img = currentImage();
    if (type_ == ButtonType::Custom) {
        // The picture is darkened only when neither the exact state nor Highlighted has its own
        // picture, and faded only when Disabled has none. A Highlighted|Disabled state can receive
        // both.
        if ((s & ControlStateHighlighted) && adjustHighlighted_ && !images_.contains(s) &&
            !images_.contains(ControlStateHighlighted))
            img = darkened(img);
        if ((s & ControlStateDisabled) && adjustDisabled_ && !images_.contains(ControlStateDisabled))
            img = faded(img);
    } else if (!img.isNull() && img.renderingMode() != Image::RenderingMode::AlwaysOriginal) {
        // Tinting uses the same state-resolved colour as the title, including the System highlight
        // fade and the disabled grey.
        img = img.tinted(titleColor(s));
    }
    const bool imageSizeChanged = img.size() != imageView_->image().size();
    imageView_->setImage(img);
    imageView_->setHidden(img.isNull());
    // A colour-only change cannot move anything, so a layout is requested only when the text or
    // the picture size changed; a repaint is always requested.
    if (titleChanged || imageSizeChanged)
        setNeedsLayout();
    update();
}

Size Button::titleSize() const
{
    // An empty title measures zero, so it adds no width beside the picture.
    if (titleLabel_->text().isEmpty())
        return {};
    return titleLabel_->sizeThatFits({0, 0});
}

void Button::layoutSubviews()
{
    Control::layoutSubviews();
    // Bounds less the content insets, shifted by minus the bounds origin; a 100×40 bounds at (0,0)
    // with 8-point insets gives (8, 8, 84, 24).
    const Rect content = bounds().inset(contentInsets_).offsetBy(-bounds().x, -bounds().y);
    Size img = imageView_->image().size();
    // A content rect with negative size clamps to zero instead of producing negative frames.
    img.width = std::min(img.width, std::max(0.0, content.width));
    img.height = std::min(img.height, std::max(0.0, content.height));
    Size title = titleSize();
    // The title's insets widen (or narrow) its room, as on the phone: a title moved under
    // its picture by a negative left inset keeps its whole width.
    const double titleRoom = content.width - titleInsets_.left - titleInsets_.right - img.width;
    // Example: content width 100, picture 24, title insets left -24 and right 0 give a room of
    // 100, so the title keeps its full width.
    title.width = std::min(title.width, std::max(0.0, titleRoom));
    title.height = std::min(title.height, std::max(0.0, content.height));

    // Example: content x 0 and width 100, picture 24, title 40 give x0 18, so the picture spans
    // 18–42 and the title 42–82.
    const double x0 = content.x + (content.width - img.width - title.width) / 2;
    Rect imageFrame{x0, content.y + (content.height - img.height) / 2, img.width, img.height};
    Rect titleFrame{x0 + img.width, content.y + (content.height - title.height) / 2, title.width, title.height};
    imageFrame =
        imageFrame.offsetBy((imageInsets_.left - imageInsets_.right) / 2, (imageInsets_.top - imageInsets_.bottom) / 2);
    titleFrame =
        titleFrame.offsetBy((titleInsets_.left - titleInsets_.right) / 2, (titleInsets_.top - titleInsets_.bottom) / 2);
    imageView_->setFrame(imageFrame);
    titleLabel_->setFrame(titleFrame);
}

Size Button::sizeThatFits(Size) const
{
    // Measures the image view's picture, which is already tinted or adjusted; the size argument is
    // ignored.
    const Size img = imageView_->image().size();
    const Size title = titleSize();
    Size s{img.width + title.width + contentInsets_.left + contentInsets_.right,
           std::max(img.height, title.height) + contentInsets_.top + contentInsets_.bottom};
    const Size bg = currentBackgroundImage().size();
    s.width = std::max(s.width, bg.width);
    s.height = std::max(s.height, bg.height);
    // Only when both dimensions are at most zero; a zero-width button with some height keeps that
    // height.
    if (s.width <= 0 && s.height <= 0)
        return {30, 34};  // an empty button keeps a tappable size
    return s;
}

void Button::draw(QPainter& p, const Rect& rect)
{
    const Image bg = currentBackgroundImage();
    if (!bg.isNull()) {
        Image shown = bg;
        const unsigned s = state();
        // Only Custom buttons darken their background, and only when neither Highlighted nor the
        // exact state has its own background; System backgrounds are never adjusted.
        if (type_ == ButtonType::Custom && (s & ControlStateHighlighted) && adjustHighlighted_ &&
            !backgrounds_.contains(ControlStateHighlighted) && !backgrounds_.contains(s))
            shown = darkened(bg);
        drawImage(p, shown, rect, ContentMode::ScaleToFill);
    }
}

}  // namespace ui
