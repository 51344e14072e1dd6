#include "platform/ui/EditorFocus.h"

#include "platform/ui/View.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ui::detail {

namespace {

class FocusWatcher : public QObject {
public:
    FocusWatcher(View* input, QWidget* editor) : input_(input), editor_(editor) { }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (input_->isFirstResponder()) {
            // Shown (again) in a window: the keys go to the editing field at once.
            if (e->type() == QEvent::Show && o == editor_ && !editor_->hasFocus())
                editor_->setFocus(Qt::OtherFocusReason);
            return QObject::eventFilter(o, e);
        }
        if (e->type() == QEvent::MouseButtonPress) {
            // The press comes before the focus when it activates the window.
            input_->becomeFirstResponder();
        } else if (e->type() == QEvent::FocusIn && o == editor_) {
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason) {
                input_->becomeFirstResponder();
            } else {
                // Keys must not reach a field that is not editing.
                editor_->clearFocus();
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    View* input_;
    QWidget* editor_;
};

}  // namespace

std::unique_ptr<QObject> followEditorFocus(View* input, QWidget* editor, QWidget* pressTarget)
{
    auto watcher = std::make_unique<FocusWatcher>(input, editor);
    editor->installEventFilter(watcher.get());
    if (pressTarget != editor)
        pressTarget->installEventFilter(watcher.get());
    return watcher;
}

bool keyWrites(const QKeyEvent* e, bool lineBreaks)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (lineBreaks && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
        return true;
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const char32_t first = text.toUcs4().value(0);
    return QChar::isPrint(first) || QChar::category(first) == QChar::Other_Format;
}

}  // namespace ui::detail
