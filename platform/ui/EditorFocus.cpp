#include "platform/ui/EditorFocus.h"

#include "platform/ui/View.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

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

// Watches every event while a composition is held (and only then), ahead of the
// gestures' and the controls' own handling.
class CompositionKeeper : public QObject {
public:
    static CompositionKeeper& shared()
    {
        static auto* keeper = new CompositionKeeper;  // lives as long as the process
        return *keeper;
    }

    void hold(QWidget* editor, std::function<void()> commit)
    {
        for (Held& h : held_)
            if (h.editor == editor) {
                h.commit = std::move(commit);
                return;
            }
        held_.push_back({editor, std::move(commit)});
        if (held_.size() == 1 && qApp)
            qApp->installEventFilter(this);
    }

    void drop(QWidget* editor)
    {
        std::erase_if(held_, [editor](const Held& h) { return !h.editor || h.editor == editor; });
        if (held_.empty() && qApp)
            qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress) ||
            !watched->isWidgetType())
            return false;
        const auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
        if (key && !acts(key))
            return false;
        auto* target = static_cast<QWidget*>(watched);
        // A press commits wherever it lands, in the editor too: a press there would move the
        // cursor under the composition, which the input method then drops or puts in at
        // the new place.
        commitWhere([&](QWidget* editor) { return !key || !editorsOwnReturn(editor, target, key); });
        return false;
    }

    void commitWithin(const QWidget* root)
    {
        commitWhere([root](QWidget* editor) { return root && (root == editor || root->isAncestorOf(editor)); });
    }

private:
    struct Held {
        QPointer<QWidget> editor;
        std::function<void()> commit;
    };

    // A key that only changes the keys' state does nothing yet.
    static bool acts(const QKeyEvent* e)
    {
        switch (e->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return false;
        default:
            return true;
        }
    }

    // Commits, once, the compositions of the editors `which` picks.
    template <class Pick> void commitWhere(Pick which)
    {
        std::vector<Held> committing;
        std::erase_if(held_, [&](Held& h) {
            if (!h.editor)
                return true;
            if (!which(h.editor.data()))
                return false;
            committing.push_back(std::move(h));
            return true;
        });
        if (held_.empty() && qApp)
            qApp->removeEventFilter(this);
        for (const Held& h : committing)
            if (h.editor)
                h.commit();
    }
    // A return in the editor is its own: it commits and does nothing more.
    static bool editorsOwnReturn(QWidget* editor, QWidget* target, const QKeyEvent* key)
    {
        return target == editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
    }

    std::vector<Held> held_;
};

}  // namespace

void holdComposition(QWidget* editor, std::function<void()> commit)
{
    if (editor && commit)
        CompositionKeeper::shared().hold(editor, std::move(commit));
}

void dropComposition(QWidget* editor) { CompositionKeeper::shared().drop(editor); }

void commitCompositionsWithin(const QWidget* root) { CompositionKeeper::shared().commitWithin(root); }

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
