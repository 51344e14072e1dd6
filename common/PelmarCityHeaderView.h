#pragma once
// Section header of the city lists: the section's title on the left.

#include "platform/ui/TableView.h"

namespace ui {
class Label;
}

class PelmarCityHeaderView : public ui::TableViewHeaderFooterView {
public:
    explicit PelmarCityHeaderView(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    // System 16, black; made on first access.
    ui::Label* titleLabel();

    void layoutSubviews() override;

private:
    ui::Label* titleLabel_ = nullptr;
};
