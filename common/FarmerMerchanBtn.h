#pragma once
// A button that never shows a pressed look; `day` is free for the screen that uses it.

#include "platform/ui/Button.h"

#include <QVariant>

class FarmerMerchanBtn : public ui::Button {
public:
    explicit FarmerMerchanBtn(QWidget* parent = nullptr) : ui::Button(ui::ButtonType::Custom, parent) { }

    void setHighlighted(bool) override { }

    QVariant day() const { return day_; }
    void setDay(const QVariant& day) { day_ = day; }

private:
    QVariant day_;
};
