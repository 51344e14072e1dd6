#pragma once
// The scanner's overlay: black at half opacity everywhere but the scan square.

#include "platform/ui/View.h"

class QRScanView : public ui::View {
public:
    explicit QRScanView(const ui::Rect& frame, const ui::Rect& scanRect);
    ui::Rect scanRect() const { return scanRect_; }
    void setScanRect(const ui::Rect& r);

    // Dark everywhere but the square.
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    ui::Rect scanRect_;
};
