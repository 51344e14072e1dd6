#pragma once
// The location panel above the news-tab and variety-finder choosers: the located city
// on the upper line, the switch "关闭定位 自选城市" on the lower one. The switch only
// stores "swithCity"; the screens that depend on it read it when they are next built.

#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"

#include <QPointer>

class LocationView : public ui::View {
public:
    explicit LocationView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    const QString& city() const { return city_; }
    // Shown in label2; no city shows "已关闭定位".
    void setCity(const QString& city);

    ui::Label* label1() const { return label1_; }
    ui::Label* label2() const { return label2_; }
    ui::Label* label3() const { return label3_; }
    ui::Switch* swit() const { return swit_; }
    bool SwithCity() const { return swithCity_; }

    // The switch's action: its state is stored under "swithCity" at once.
    void locationDefaultCity(ui::Switch* sender);

    void layoutSubviews() override;

private:
    QString city_;
    QPointer<ui::Label> label1_, label2_, label3_;
    QPointer<ui::Switch> swit_;
    bool swithCity_ = false;
};
