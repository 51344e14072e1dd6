/*
 * Declares a text view holding a placeholder string and an optional colour. Its setters ask for a
 * redraw, and draw paints the placeholder only while the text is empty.
 */
#pragma once
// A text view that shows a placeholder while it holds no text.

#include "platform/ui/TextView.h"

#include <optional>

class VLTextView : public ui::TextView {
public:
    // Applied to each instance at construction; a screen may set another maximum afterwards.
    static constexpr int kMaxTextLength = 1000;

    explicit VLTextView(QWidget* parent = nullptr);
    explicit VLTextView(const ui::Rect& frame, QWidget* parent = nullptr);
    ~VLTextView() override;

    void setText(const QString& text) override;
    bool hasText() const { return !text().isEmpty(); }
    void setFont(const ui::Font& font) override;

    QString placeholder() const { return placeholder_; }
    void setPlaceholder(const QString& placeholder);
    // Grey when not set.
    ui::Color placeholderColor() const { return placeholderColor_.value_or(ui::Color::grayColor()); }
    void setPlaceholderColor(const ui::Color& color);

    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    void setUp();
    QString placeholder_;
    // Stays empty until setPlaceholderColor is called, so until then the getter's fallback decides
    // the colour.
    std::optional<ui::Color> placeholderColor_;
};
