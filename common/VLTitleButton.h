#pragma once
// A title button with a down arrow right of its text (the city buttons).

#include "platform/ui/Button.h"

class VLTitleButton : public ui::Button {
public:
    explicit VLTitleButton(QWidget* parent = nullptr);

    // Set through the base, then the button fits its content.
    void setTitle(const QString& title, unsigned state = ui::ControlStateNormal);
    void setImage(const ui::Image& image, unsigned state = ui::ControlStateNormal);

    void layoutSubviews() override;
};
