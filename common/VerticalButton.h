#pragma once
// A button with its picture over its title, both centred at seven tenths of the width.
// It never shows a pressed look.

#include "platform/ui/Button.h"

class VerticalButton : public ui::Button {
public:
    explicit VerticalButton(QWidget* parent = nullptr);
    explicit VerticalButton(const ui::Rect& frame, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

private:
    void setUp();
};
