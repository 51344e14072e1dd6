#pragma once
// A button with a title, a picture and a background picture per state.
//
//   auto* b = new ui::Button(ui::ButtonType::Custom);
//   b->setFrame({0, 0, 44, 44});
//   b->setImage(ui::Image::named("nav_back"), ui::ControlStateNormal);
//   b->addTarget([this] { backClick(); });
//
// Values for a state fall back to Normal when not set for that state (a
// Selected|Highlighted value falls back to Selected first).
//
// Standard layout (layoutSubviews): inside the bounds less contentEdgeInsets, the
// picture and then the title (one line) stand side by side, the pair centred
// horizontally, each centred vertically. An edge inset moves its element by half
// the difference of the opposite insets (left 10 moves it 5 to the right, top 27
// moves it 13.5 down). Subclasses call Button::layoutSubviews() and then move
// titleLabel() and imageView() as they like.

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QHash>
#include <QUrl>

namespace ui {

enum class ButtonType {
    Custom,  // white title by default, no tint
    System,  // title in the tint colour, faded while pressed, grey when disabled
};

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, QWidget* parent = nullptr);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom, QWidget* parent = nullptr);

    ButtonType buttonType() const { return type_; }

    // Subclasses may override the setters (call the base first).
    virtual void setTitle(const QString& title, unsigned state = ControlStateNormal);
    QString title(unsigned state = ControlStateNormal) const;
    QString currentTitle() const { return title(state()); }

    virtual void setTitleColor(const Color& color, unsigned state = ControlStateNormal);
    Color titleColor(unsigned state = ControlStateNormal) const;
    Color currentTitleColor() const { return titleColor(state()); }

    virtual void setImage(const Image& image, unsigned state = ControlStateNormal);
    Image image(unsigned state = ControlStateNormal) const;
    Image currentImage() const { return image(state()); }

    virtual void setBackgroundImage(const Image& image, unsigned state = ControlStateNormal);
    Image backgroundImage(unsigned state = ControlStateNormal) const;
    Image currentBackgroundImage() const { return backgroundImage(state()); }

    // Pictures from the network (pf::ImageLoader): the placeholder at once, the
    // picture for `state` when it arrives.
    void setImageWithURL(const QUrl& url, unsigned state = ControlStateNormal, const Image& placeholder = {});
    void setBackgroundImageWithURL(const QUrl& url, unsigned state = ControlStateNormal, const Image& placeholder = {});

    // The title label (font default: system 15) and the picture view. Set the
    // title and its colour through the button, the font on the label.
    Label* titleLabel() const { return titleLabel_; }
    ImageView* imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& e);

    // Custom buttons darken their picture while pressed (default true) and fade it
    // while disabled (default true), unless a picture is set for that state.
    bool adjustsImageWhenHighlighted() const { return adjustHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool on)
    {
        adjustHighlighted_ = on;
        update();
    }
    bool adjustsImageWhenDisabled() const { return adjustDisabled_; }
    void setAdjustsImageWhenDisabled(bool on)
    {
        adjustDisabled_ = on;
        update();
    }

    // Picture plus title plus content insets; at least the background picture's size.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(QPainter& p, const Rect& rect) override;

protected:
    void stateDidChange() override;
    void tintColorDidChange() override;

private:
    template <class T> static T lookup(const QHash<unsigned, T>& map, unsigned state, const T& fallback);
    void refreshContent();
    Size titleSize() const;

    ButtonType type_;
    Label* titleLabel_;
    ImageView* imageView_;
    QHash<unsigned, QString> titles_;
    QHash<unsigned, Color> titleColors_;
    QHash<unsigned, Image> images_;
    QHash<unsigned, Image> backgrounds_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustHighlighted_ = true;
    bool adjustDisabled_ = true;
};

}  // namespace ui
