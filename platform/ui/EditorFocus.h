#pragma once
// Keeps a text input's first responder state in step with Qt's focus on its editor.

class QWidget;

namespace ui {

class View;

namespace detail {

// A tap on `editor` (or on `pressTarget`, the widget that takes its presses) or a
// keyboard focus move into it makes `input` the first responder. Focus that Qt gives
// to the first editor when the window becomes active is no tap: it is handed back.
void followEditorFocus(View* input, QWidget* editor, QWidget* pressTarget);

} // namespace detail
} // namespace ui
