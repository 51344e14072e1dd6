/*
 * Makes a label copyable. The constructor turns on interaction and adds a tap recogniser. Each tap
 * makes the label first responder and shows the shared edit menu over its frame with a single 复制
 * item, and that item copies the label's text.
 */
#include "features/questions/UICopyLabel.h"

#include "platform/ui/EditMenu.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Guard.h"

UICopyLabel::UICopyLabel(const ui::Rect& frame, QWidget* parent) : ui::Label(frame, parent)
{
    setUserInteractionEnabled(true);
    ui::addGestureRecognizer(
        this, new ui::TapGestureRecognizer(
                  ui::guard(this, [](UICopyLabel* self, ui::GestureRecognizer*) { self->handleTapAction(); })));
}

void UICopyLabel::handleTapAction()
{
    // canBecomeFirstResponder returns true so that this call can take effect before the menu is
    // shown.
    becomeFirstResponder();
    ui::EditMenu& menu = ui::EditMenu::shared();
    menu.setMenuItems({{QStringLiteral("复制"), ui::guard(this, &UICopyLabel::customCopy)}});
    menu.setTargetRect(frame(), superview());
    menu.setMenuVisible(true, true);
}

void UICopyLabel::customCopy() { ui::Pasteboard::generalPasteboard().setString(text()); }
