#pragma once
// A title button with a down arrow right of its text (the city buttons). Until a city
// is known it reads "选择城市", so the button is never a bare arrow.

#include "platform/ui/Button.h"

class VLTitleButton : public ui::Button {
public:
    explicit VLTitleButton(QWidget* parent = nullptr);

    // The normal-state title before any city is set, and when an empty one is.
    static QString defaultTitle();

    // Set through the base, then the button fits its content.
    void setTitle(const QString& title, unsigned state = ui::ControlStateNormal);
    void setImage(const ui::Image& image, unsigned state = ui::ControlStateNormal);

    // Title, the 5-point gap and the whole arrow.
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
};
