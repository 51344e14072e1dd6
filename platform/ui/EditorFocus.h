#pragma once
// Keeps a text input's first responder state in step with Qt's focus on its editor, and
// reads its keys alike.

#include <functional>
#include <memory>

class QKeyEvent;
class QObject;
class QWidget;

namespace ui {

class View;

namespace detail {

// A tap on `editor` (or on `pressTarget`, the widget that takes its presses) or a
// keyboard focus move into it makes `input` the first responder. Focus that Qt gives
// to the first editor when the window becomes active is no tap: it is handed back.
// While `input` is first responder its editor holds Qt's focus, also after the input
// moved into a window or the window was shown: focus given to a widget outside a
// shown window is dropped by Qt when the widget changes windows.
// The watch ends when the returned object goes: the input drops it in its own
// destructor, before the View base and the editor are torn down.
std::unique_ptr<QObject> followEditorFocus(View* input, QWidget* editor, QWidget* pressTarget);

// Whether the key writes its text (a character or a format mark such as a joiner), not a
// paste, an undo or a shortcut; with `lineBreaks`, the return key writes a line break.
bool keyWrites(const QKeyEvent* e, bool lineBreaks = false);

// An editor that shows an input method's composition (not in its text yet) and how it
// commits it. While one is held, a press anywhere (in the editor too) and any key that is
// not the editor's own return commit it first, once, where it was typed: what a control,
// a gesture, a menu item, a key or the press itself then reads holds the letters shown.
// The editor drops it once its composition ends.
void holdComposition(QWidget* editor, std::function<void()> commit);
void dropComposition(QWidget* editor);
// Commits the compositions held inside `root` (a screen going: what it keeps as it goes
// holds the letters shown, though no press or key came).
void commitCompositionsWithin(const QWidget* root);

}  // namespace detail
}  // namespace ui
