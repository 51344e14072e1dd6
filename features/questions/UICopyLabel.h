#pragma once
// A label that offers "复制" when tapped; copying puts its whole text on the pasteboard.

#include "platform/ui/Label.h"

class UICopyLabel : public ui::Label {
public:
    explicit UICopyLabel(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    bool canBecomeFirstResponder() const override { return true; }
    void handleTapAction();
    void customCopy();
};
