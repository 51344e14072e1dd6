#pragma once
// A navigation-bar button with a badge at its top right corner.

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <QPointer>

class NavTextButton : public ui::Button {
public:
    explicit NavTextButton(QWidget* parent = nullptr);
    explicit NavTextButton(const ui::Rect& frame, QWidget* parent = nullptr);

    // The badge text; 100 and above (as a number) show as "99+".
    QString corner() const { return corner_; }
    void setCorner(const QString& text);
    ui::Label* label() const { return label_; }

    void layoutSubviews() override;

    static ui::Size sizeWithFont(const ui::Font& font, double maxW, const QString& text);
    static ui::Size sizeWithFont(const ui::Font& font, const QString& text);

private:
    void setUp();
    QString corner_;
    QPointer<ui::Label> label_;
};
