#pragma once
// Keeps a view that reaches down its screen above the keyboard while the keyboard is up:
// a text that fills a form stays where it is read and edited. The view's laid-out height
// (its height now) comes back when the keyboard goes; a view that ends above the
// keyboard keeps its frame.

namespace ui {
class ScrollView;
class View;
}  // namespace ui

void fitAboveKeyboard(ui::View* view);

// A form that scrolls: while the keyboard is up, the part of `scroll` it covers is added
// to the bottom inset, so the form's end scrolls above it.
void scrollAboveKeyboard(ui::ScrollView* scroll);
// As scrollAboveKeyboard, and the form also scrolls (the least needed) to show the field
// or text being edited in it above the keyboard, when the keyboard comes or moves and
// when a text in it begins editing: for a form whose fields lie within a screen or two,
// not one that opens with its field far down (the ask form under its tags).
void scrollEditingAboveKeyboard(ui::ScrollView* scroll);
