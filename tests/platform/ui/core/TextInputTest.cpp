/*
 * Drives TextField and TextView through the events a user produces and checks what code sees
 * afterwards. Those events are keys, input method compositions and commits, taps, pastes and
 * edit-menu choices. The checks cover editing events, delegate calls, notifications,
 * first-responder and keyboard state, and the text filters set by keyboard type and maximum
 * length. Most tests are tables: arrays of structs whose std::function members capture the test's
 * locals by reference, looped under SCOPED_TRACE so a failure names its row. Many tests start a
 * composition with a QInputMethodEvent and then check that whatever comes next commits it exactly
 * once, before any action reads the text.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace ui;

// The uitest::ScreenTest base supplies window() and showInNavigation to every test here.
class TextInputTest : public uitest::ScreenTest { };

TEST_F(TextInputTest, TypingSendsEditingChangedPerKeyAndSetTextSendsNone)
{
    auto* field = new TextField(Rect(10, 100, 300, 40));
    window()->addSubview(field);
    QStringList seen;
    // Stores the field's text at each EditingChanged, so the exact run of intermediate values can
    // be compared afterwards.
    field->addTarget([&](Control* c) { seen << static_cast<TextField*>(c)->text(); }, ControlEvent::EditingChanged);
    int began = 0, ended = 0;
    field->addTarget([&] { ++began; }, ControlEvent::EditingDidBegin);
    field->addTarget([&] { ++ended; }, ControlEvent::EditingDidEnd);
    int notes = 0;
    // The field is the observer key, and the handler counts only notifications whose object is
    // this field.
    pf::NotificationCenter::defaultCenter().addObserver(field, "TextFieldTextDidChangeNotification",
                                                        [&](const pf::Notification& n) {
                                                            if (qvariant_cast<QObject*>(n.object) == field)
                                                                ++notes;
                                                        });

    field->setText("program");
    EXPECT_TRUE(seen.isEmpty());
    // Clears the text the same way; like the set before it, this must send no EditingChanged.
    field->setText("");

    uitest::type(field, "13玉米");
    EXPECT_EQ(field->text(), "13玉米");
    // uitest::type enters one character at a time, so four characters give four events, each
    // Chinese character arriving on its own.
    EXPECT_EQ(seen, QStringList({"1", "13", "13玉", "13玉米"}));
    EXPECT_EQ(notes, 4);
    // The typing made the field first responder once, so EditingDidBegin fires once and not once
    // per key.
    EXPECT_EQ(began, 1);
    EXPECT_TRUE(field->isEditing());

    uitest::clearText(field);
    // A clear done through the helper counts as a user edit, so it reports the empty text.
    EXPECT_EQ(seen.back(), "");
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(field->isEditing());
    // The handler captures notes and field by reference, so it is removed before they go out of
    // scope.
    pf::NotificationCenter::defaultCenter().removeObserver(field);
}

// Text put in by the program (a kept draft, a reply prefix) leaves the insertion point at
// its end: keys typed next follow it instead of going in ahead of it.
TEST_F(TextInputTest, KeysTypedAfterSetTextFollowIt)
{
    auto* field = new TextField(Rect(10, 100, 300, 40));
    auto* view = new TextView(Rect(10, 200, 300, 100));
    window()->addSubview(field);
    window()->addSubview(view);
    // Each row pairs the wrapper with its underlying Qt editor, so keys can be sent straight to
    // the editor.
    const struct {
        const char* name;
        View* input;
        QWidget* editor;
        std::function<void(const QString&)> set;
        std::function<QString()> text;
    } rows[] = {
        {"field", field, field->editor(), [&](const QString& t) { field->setText(t); }, [&] { return field->text(); }},
        {"text view", view, view->editor(), [&](const QString& t) { view->setText(t); }, [&] { return view->text(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // false sets the text before editing starts, true sets it while the input is already first
        // responder. Both paths must leave the caret at the end.
        for (bool editing : {false, true}) {
            SCOPED_TRACE(editing);
            if (editing)
                row.input->becomeFirstResponder();
            row.set("hello");
            row.input->becomeFirstResponder();
            // "helloabc" shows the caret ended up after the set text. "abchello" would mean it
            // stayed at the start.
            QTest::keyClicks(row.editor, "abc");
            EXPECT_EQ(row.text(), "helloabc");
            // Resigns so the next pass starts with the input not editing.
            row.input->resignFirstResponder();
        }
    }
}

TEST_F(TextInputTest, LeftViewAlwaysClearButtonWhileEditingSecureAndKeyboardKind)
{
    auto* field = new TextField(Rect(10, 100, 300, 44));
    window()->addSubview(field);
    auto* icon = new ImageView(Rect(0, 0, 25, 15));
    field->setLeftView(icon);
    field->setLeftViewMode(TextFieldViewMode::Always);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setKeyboardType(KeyboardType::PhonePad);
    field->layoutIfNeeded();
    EXPECT_FALSE(icon->isHidden());
    // The left view keeps its width and is centred vertically: (44 - 15) / 2 = 14.5.
    EXPECT_EQ(icon->frame(), Rect(0, (44 - 15) / 2.0, 25, 15));
    // The editor starts at or past x 25, so typed text does not sit under the 25-point-wide icon.
    EXPECT_GE(field->editor()->geometry().left(), 25);
    EXPECT_EQ(field->keyboardType(), KeyboardType::PhonePad);

    field->setText("138");
    EXPECT_FALSE(field->isClearButtonVisible());  // not editing
    ASSERT_TRUE(field->becomeFirstResponder());
    // The clear button shows only while editing and with text present. Here "138" is present.
    EXPECT_TRUE(field->isClearButtonVisible());
    EXPECT_FALSE(icon->isHidden());
    field->setText("");
    EXPECT_FALSE(field->isClearButtonVisible());  // nothing to clear
    field->resignFirstResponder();

    field->setSecureTextEntry(true);
    // Secure entry maps onto QLineEdit's Password echo mode.
    EXPECT_EQ(field->editor()->echoMode(), QLineEdit::Password);
}

TEST_F(TextInputTest, OnlyOneFirstResponder)
{
    auto* a = new TextField(Rect(0, 100, 100, 30));
    auto* b = new TextField(Rect(0, 200, 100, 30));
    window()->addSubview(a);
    window()->addSubview(b);
    int aEnded = 0;
    a->addTarget([&] { ++aEnded; }, ControlEvent::EditingDidEnd);
    a->becomeFirstResponder();
    // b taking first responder ends a's editing, which the EditingDidEnd counter records.
    b->becomeFirstResponder();
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_EQ(aEnded, 1);
    // A tap into a field makes it the first responder.
    EXPECT_TRUE(uitest::tap(a));
    EXPECT_TRUE(a->isFirstResponder());
    // Removing the editing field ends its editing.
    a->removeFromSuperview();
    // Removing the editing field clears the global first responder, so nothing keeps pointing at a
    // field outside the window.
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    // Disabled fields refuse.
    b->setEnabled(false);
    EXPECT_FALSE(b->becomeFirstResponder());
}

namespace {
// Keeps the text after each change the delegate is told of, and counts how often editing began.
struct TextInputRecorder : TextViewDelegate {
    QStringList changes;
    int began = 0;
    void textViewDidChange(TextView* v) override { changes << v->text(); }
    void textViewDidBeginEditing(TextView*) override { ++began; }
};
}  // namespace

TEST_F(TextInputTest, TextViewTellsDelegateAndPostsOnTypingOnly)
{
    auto* tv = new TextView(Rect(10, 100, 300, 100));
    window()->addSubview(tv);
    auto rec = std::make_shared<TextInputRecorder>();
    tv->setDelegate(rec);
    int notes = 0;
    const auto id = pf::NotificationCenter::defaultCenter().addObserver(tv, TextView::TextDidChangeNotification,
                                                                        [&](const pf::Notification& n) {
                                                                            if (qvariant_cast<QObject*>(n.object) == tv)
                                                                                ++notes;
                                                                        });
    // Text and font set by code reach neither the delegate nor the notification observers.
    tv->setText("预置");
    tv->setFont(Font::systemFont(15));
    EXPECT_TRUE(rec->changes.isEmpty());
    EXPECT_EQ(notes, 0);

    tv->setText("");
    // In a text view, a typed "\n" inserts a line break. Each of the four characters, the break
    // included, is one change.
    uitest::type(tv, "你好\n!");
    EXPECT_EQ(tv->text(), "你好\n!");
    EXPECT_EQ(rec->changes, QStringList({"你", "你好", "你好\n", "你好\n!"}));
    EXPECT_EQ(notes, 4);
    EXPECT_EQ(rec->began, 1);
    EXPECT_TRUE(tv->isFirstResponder());
    // This observer is removed through the id addObserver returned, not through its owner.
    pf::NotificationCenter::defaultCenter().removeObserver(id);
}

TEST_F(TextInputTest, KeyboardFollowsFirstResponder)
{
    auto* a = new TextField(Rect(0, 100, 100, 30));
    auto* b = new TextView(Rect(0, 200, 100, 60));
    window()->addSubview(a);
    window()->addSubview(b);
    QStringList seen;
    // tag is never read; only its address is used, as the observer key for both notifications.
    int tag;
    for (const QString& n : {Keyboard::WillShowNotification, Keyboard::WillHideNotification})
        pf::NotificationCenter::defaultCenter().addObserver(&tag, n,
                                                            [&](const pf::Notification& note) { seen << note.name; });
    a->becomeFirstResponder();
    EXPECT_TRUE(Keyboard::isVisible());
    // The keyboard's frame ends at the bottom of the 667-point window.
    EXPECT_EQ(Keyboard::frame().maxY(), 667);
    b->becomeFirstResponder();  // passing it on keeps the keyboard up
    EXPECT_TRUE(Keyboard::isVisible());
    window()->endEditing();
    EXPECT_FALSE(Keyboard::isVisible());
    // Exactly one show and one hide across all three steps: passing focus from a to b shows
    // nothing again.
    EXPECT_EQ(seen, QStringList({Keyboard::WillShowNotification, Keyboard::WillHideNotification}));

    // An editing input destroyed with its screen takes the keyboard down too.
    for (View* input : std::initializer_list<View*>{a, b}) {
        seen.clear();
        input->becomeFirstResponder();
        ASSERT_TRUE(Keyboard::isVisible());
        // Deleting the editing input clears the first responder at once. The keyboard's hide goes
        // through the main queue, which is drained before the keyboard is checked.
        delete input;
        EXPECT_EQ(View::currentFirstResponder(), nullptr);
        pf::drainMainQueue();
        EXPECT_FALSE(Keyboard::isVisible());
        EXPECT_EQ(seen, QStringList({Keyboard::WillShowNotification, Keyboard::WillHideNotification}));
    }
    pf::NotificationCenter::defaultCenter().removeObserver(&tag);
}

namespace {
struct ReturnWatcher : TextFieldDelegate {
    int returns = 0, began = 0, ended = 0;
    // Counts the return, ends editing itself and returns false. The field then has a return that
    // neither adds text nor keeps it editing.
    bool textFieldShouldReturn(TextField* f) override
    {
        ++returns;
        f->resignFirstResponder();
        return false;
    }
    void textFieldDidBeginEditing(TextField*) override { ++began; }
    void textFieldDidEndEditing(TextField*) override { ++ended; }
};
}  // namespace

TEST_F(TextInputTest, ReturnKeyAsksTheDelegate)
{
    auto* f = new TextField(Rect(0, 100, 200, 30));
    window()->addSubview(f);
    auto d = std::make_shared<ReturnWatcher>();
    f->setDelegate(d);
    // The trailing "\n" arrives as a return key: the delegate is asked, and no character lands in
    // the field.
    uitest::type(f, "玉米\n");
    EXPECT_EQ(f->text(), "玉米");
    EXPECT_EQ(d->returns, 1);
    EXPECT_EQ(d->began, 1);
    // began and ended each count once: typing started editing, and the delegate's resign ended it.
    EXPECT_EQ(d->ended, 1);
    EXPECT_FALSE(f->isFirstResponder());
}

namespace {
struct ViewReturnWatcher : TextViewDelegate {
    int returns = 0;
    // Returning false refuses the return, so the line break is never inserted.
    bool textViewShouldReturn(TextView*) override
    {
        ++returns;
        return false;
    }
};
}  // namespace

// A return an input method passes on while it composes commits the composition into the
// text and does nothing more: no line broken, the delegate not asked; the next return is
// a return again. Both editors, with and without Shift.
TEST_F(TextInputTest, AReturnDuringACompositionCommitsIt)
{
    // Shift+Return is tried as well, because in a text view it could otherwise break the line
    // while the composition is still open.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        SCOPED_TRACE(int(modifiers));
        auto* field = new TextField(Rect(0, 100, 200, 30));
        window()->addSubview(field);
        auto fieldWatch = std::make_shared<ReturnWatcher>();
        field->setDelegate(fieldWatch);
        // The view is given window() as its parent in its constructor rather than through
        // addSubview.
        auto* view = new TextView(Rect(0, 200, 200, 80), window());
        auto viewWatch = std::make_shared<ViewReturnWatcher>();
        view->setDelegate(viewWatch);
        // The arrays run in parallel and are indexed by i: 0 is the field, 1 is the view.
        const std::function<int()> returns[] = {[&] { return fieldWatch->returns; },
                                                [&] { return viewWatch->returns; }};
        const std::function<QString()> texts[] = {[&] { return field->text(); }, [&] { return view->text(); }};
        const std::function<void()> typing[] = {[&] { uitest::type(field, "玉米"); },
                                                [&] { uitest::type(view, "玉米"); }};
        QWidget* const editors[] = {field->editor(), view->editor()};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "field" : "view");
            typing[i]();
            QWidget* keys = editors[i];
            // A preedit of "nong" with no attributes: the composition is held by the editor but
            // not yet part of text().
            QInputMethodEvent composing(QStringLiteral("nong"), {});
            QApplication::sendEvent(keys, &composing);
            ASSERT_EQ(texts[i](), "玉米");
            // The first return only commits the composition: text gains "nong", and the delegate
            // is not asked.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
            QApplication::sendEvent(keys, &press);
            EXPECT_EQ(texts[i](), "玉米nong");
            EXPECT_EQ(returns[i](), 0);
            // No composition remains now, so this is a real return. The delegate counts it, and
            // refuses it or resigns, so the text is unchanged.
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(keys, &again);
            EXPECT_EQ(returns[i](), 1) << "the next return is a return";
            EXPECT_EQ(texts[i](), "玉米nong");
        }
        // Both inputs are deleted at the end of each modifier pass, so the next pass starts with
        // new ones.
        delete field;
        delete view;
    }
}

namespace {
// A one-row table that serves as its own data source and delegate. The test sets selected before
// any row is tapped.
struct OneRow : TableViewDataSource, TableViewDelegate {
    std::function<void()> selected;
    int numberOfRowsInSection(TableView*, int) override { return 1; }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath&) override
    {
        auto* cell = new TableViewCell;
        cell->textLabel()->setText(QStringLiteral("一行"));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath&) override { selected(); }
};
// Counts the changes a text view reports, for inputs whose own changes are not told through
// EditingChanged.
struct ViewChanges : TextViewDelegate {
    int changes = 0;
    void textViewDidChange(TextView*) override { ++changes; }
};
}  // namespace

// Whatever acts on a press or a key (a button, a view's tap, a long press, a bar item, a
// row, an edit menu's item, an alert's button, the input's own menu, a key the input
// method passes on) finds a composition the input method holds in the text: committed
// once, its change told once, before the action runs. In a one-line field, a secret and a
// text view.
TEST_F(TextInputTest, WhatActsOnAPressOrAKeyFindsTheCompositionCommitted)
{
    // A fake clock lets the long press be held by advancing time instead of waiting.
    pf::ScopedFakeClock clock;
    auto vc = std::make_shared<ViewController>();
    showInNavigation(vc);
    View* root = vc->view();
    auto* field = new TextField(Rect(10, 80, 300, 30));
    auto* secret = new TextField(Rect(10, 120, 300, 30));
    secret->setSecureTextEntry(true);
    auto* view = new TextView(Rect(10, 160, 300, 60));
    for (View* input : std::initializer_list<View*>{field, secret, view})
        root->addSubview(input);
    int fieldChanges = 0;
    // Both fields share one counter. Only one input is typed into per case, so the count stays
    // unambiguous.
    for (TextField* f : {field, secret})
        f->addTarget([&] { ++fieldChanges; }, ControlEvent::EditingChanged);
    auto viewChanges = std::make_shared<ViewChanges>();
    view->setDelegate(viewChanges);

    const struct {
        const char* name;
        View* input;
        QWidget* editor;
        std::function<QString()> text;
        std::function<void()> clear;
        std::function<void()> type;
        std::function<int()> changes;
    } inputs[] = {
        {"a field", field, field->editor(), [&] { return field->text(); }, [&] { field->setText({}); },
         [&] { uitest::type(field, "周末"); }, [&] { return fieldChanges; }},
        {"a secret", secret, secret->editor(), [&] { return secret->text(); }, [&] { secret->setText({}); },
         [&] { uitest::type(secret, "周末"); }, [&] { return fieldChanges; }},
        {"a text view", view, view->editor(), [&] { return view->text(); }, [&] { view->setText({}); },
         [&] { uitest::type(view, "周末"); }, [&] { return viewChanges->changes; }},
    };

    // What the action read, and the changes told by then.
    QString read;
    // changesAtAct starts at -1, so a case whose action never ran cannot pass as zero changes.
    int acts = 0, changesAtAct = -1, changesBefore = 0;
    // text and changes are repointed at the current input before each case, so the one act closure
    // reads whichever input is under test.
    std::function<QString()> text;
    std::function<int()> changes;
    // Only the paste actor uses current, to reach the text view's own menu.
    View* current = nullptr;
    const auto act = [&] {
        ++acts;
        read = text();
        changesAtAct = changes() - changesBefore;
    };

    auto* button = new Button(Rect(10, 240, 100, 40));
    button->setTitle(QStringLiteral("保存"), ControlStateNormal);
    button->addTarget(act);
    auto* tappable = new View(Rect(120, 240, 100, 40));
    addGestureRecognizer(tappable, new TapGestureRecognizer([&](GestureRecognizer*) { act(); }));
    auto* held = new View(Rect(230, 240, 100, 40));
    addGestureRecognizer(held, new LongPressGestureRecognizer([&](GestureRecognizer* g) {
                             // A long press reports several states. Acting only on Began keeps
                             // acts at one.
                             if (g->state() == GestureRecognizerState::Began)
                                 act();
                         }));
    auto* table = new TableView(Rect(10, 300, 300, 100));
    auto rows = std::make_shared<OneRow>();
    rows->selected = act;
    table->setDataSource(rows);
    table->setDelegate(rows);
    for (View* v : std::initializer_list<View*>{button, tappable, held, table})
        root->addSubview(v);
    auto barItem = BarButtonItem::withTitle(QStringLiteral("完成"), act);
    vc->navigationItem()->setRightBarButtonItem(barItem);
    table->reloadData();
    // Settles layout and the table's load, so the taps below hit the button, views and row.
    uitest::settle();
    QWindow* handle = window()->windowHandle();
    // QTest presses go to the QWindow, so a point inside v is mapped to window coordinates. 20
    // points down is the vertical middle of the 40-point-tall targets.
    const auto middleOf = [](View* v) { return v->mapTo(v->window(), QPoint(v->QWidget::width() / 2, 20)); };

    const struct {
        const char* name;
        // The edit menu and the alert are set up before the typing, so the composition is the last
        // thing to happen before act.
        std::function<void()> arm;  // before the composition starts
        std::function<bool()> act;
        QString after;        // what the act adds after the composition
        bool oneLine = true;  // offered in a one-line field too
    } actors[] = {
        {"a button", {}, [&] { return uitest::tap(button); }, {}},
        {"a view's tap", {}, [&] { return uitest::tap(tappable); }, {}},
        {"a long press",
         {},
         [&] {
             QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, middleOf(held));
             // Time moves on while the press is held between press and release, so the recognizer
             // sees a long press.
             clock->advance(1000);
             QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, middleOf(held));
             return true;
         },
         {}},
        {"a bar item", {}, [&] { return uitest::tap(barItem->view()); }, {}},
        {"a row",
         {},
         [&] {
             return uitest::tapRow(table, {0, 0});
         },
         {}},
        {"an edit menu's item",
         [&] {
             // The menu's one item calls act directly, so choosing it is the action.
             EditMenu::shared().setMenuItems({{QStringLiteral("选它"), act}});
             EditMenu::shared().setTargetRect(button->bounds(), button);
             EditMenu::shared().setMenuVisible(true);
         },
         [&] {
             auto* item = uitest::findButton(EditMenu::shared().menuView(), QStringLiteral("选它"));
             return item && uitest::tap(item);
         },
         {}},
        {"an alert's button",
         [&] {
             (new AlertView(QStringLiteral("提示"), QStringLiteral("保存吗"), QStringLiteral("取消"),
                            {QStringLiteral("确定")},
                            [&](int index) {
                                // The test relies on the confirm button reporting index 1. A press
                                // on cancel would not act.
                                if (index == 1)
                                    act();
                            }))
                 ->show();
             uitest::settle();
         },
         [&] { return uitest::pressAlertButton(QStringLiteral("确定")); },
         {}},
        {"the paste of the input's own menu",
         {},
         [&] {
             Pasteboard::generalPasteboard().setString(QStringLiteral("麦"));
             bool chosen = false;
             // Only a text view can take this path: if showEditMenu fails or no paste item
             // appears, chosen stays false and the case's assertion fails.
             if (auto* v = dynamic_cast<TextView*>(current); v && v->showEditMenu())
                 if (auto* paste = uitest::findButton(EditMenu::shared().menuView(), QStringLiteral("粘贴")))
                     chosen = uitest::tap(paste);
             // act runs after the paste, so what it reads includes the pasted text behind the
             // committed composition.
             act();
             return chosen;
         },
         // A one-line field (Qt's) opens no menu while it composes.
         QStringLiteral("麦"),
         false},
        {"a key the input method passes on",
         {},
         [&] {
             // The key goes to whichever widget has focus, which is the editor holding the
             // composition. The input method passes it on, so the composition commits and then "x"
             // is inserted: two changes.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
             QApplication::sendEvent(QApplication::focusWidget(), &key);
             act();
             return true;
         },
         QStringLiteral("x")},
    };

    for (const auto& in : inputs) {
        current = in.input;
        for (const auto& actor : actors) {
            // Actors marked oneLine false, namely the input's own paste, run only for the text
            // view.
            if (!actor.oneLine && in.input != view)
                continue;
            SCOPED_TRACE(std::string(in.name) + ", " + actor.name);
            text = in.text;
            changes = in.changes;
            // Empties the input before arming and typing, so each case starts from the same state.
            in.clear();
            if (actor.arm)
                actor.arm();
            in.type();
            QInputMethodEvent composing(QStringLiteral("kandi"), {});
            QApplication::sendEvent(in.editor, &composing);
            // The composition is not yet part of the text, so only the typed word is there.
            ASSERT_EQ(in.text(), "周末");
            changesBefore = in.changes();
            acts = 0;
            changesAtAct = -1;
            read.clear();
            ASSERT_TRUE(actor.act());
            EXPECT_EQ(acts, 1);
            EXPECT_EQ(read, "周末kandi" + actor.after);
            // The commit counts as one change. An actor that adds text after it, such as the paste
            // or the key, counts a second.
            EXPECT_EQ(changesAtAct, actor.after.isEmpty() ? 1 : 2) << "the commit told once, before the action";
            EXPECT_EQ(in.text(), "周末kandi" + actor.after) << "committed once";
            // The next act finds nothing more to commit.
            changesBefore = in.changes();
            // Only cases without an arm step make the follow-up button tap. Their text must read
            // the same with nothing newly committed.
            if (!actor.arm) {
                ASSERT_TRUE(uitest::tap(button));
                EXPECT_EQ(read, "周末kandi" + actor.after);
                EXPECT_EQ(changesAtAct, 0);
            }
        }
    }
}

// A press in a field holding a composition, before its text or as a double press on the
// word typed, first commits the composition where it was typed, then acts: the caret goes
// where the press landed, and what a button then reads holds the letters, in their place.
// A one-line field and a text view.
TEST_F(TextInputTest, APressInAFieldHoldingACompositionCommitsItWhereItWasTyped)
{
    auto vc = std::make_shared<ViewController>();
    showInNavigation(vc);
    View* root = vc->view();
    auto* field = new TextField(Rect(10, 80, 300, 30));
    auto* view = new TextView(Rect(10, 160, 300, 60));
    auto* button = new Button(Rect(10, 240, 100, 40));
    button->setTitle(QStringLiteral("保存名称"), ControlStateNormal);
    for (View* v : std::initializer_list<View*>{field, view, button})
        root->addSubview(v);
    QString saved;
    std::function<QString()> text;
    button->addTarget([&] { saved = text(); });
    uitest::settle();
    QWindow* handle = window()->windowHandle();
    // Before the first character: the left edge of the text, halfway down its first line.
    const auto beforeText = [](View* input, double inset) {
        return input->mapTo(input->window(), QPoint(int(inset), 15));
    };
    const struct {
        const char* name;
        View* input;
        QWidget* editor;
        std::function<QString()> text;
        std::function<void()> clear;
        std::function<void()> type;
        // The caret is read from the underlying Qt editor, whose type differs between a field and
        // a view.
        std::function<int()> caret;
        // Horizontal offset from the input's left edge that lands before the first character: 1
        // point in a field, 6 in a text view.
        double inset;
    } inputs[] = {
        {"a field", field, field->editor(), [&] { return field->text(); }, [&] { field->setText({}); },
         [&] { uitest::type(field, "周末"); },
         [&] { return static_cast<QLineEdit*>(field->editor())->cursorPosition(); }, 1},
        {"a text view", view, view->editor(), [&] { return view->text(); }, [&] { view->setText({}); },
         [&] { uitest::type(view, "周末"); },
         [&] { return static_cast<QPlainTextEdit*>(view->editor())->textCursor().position(); }, 6},
    };
    const struct {
        const char* name;
        bool twice;
    } presses[] = {{"a press before the text", false}, {"a double press on the word typed", true}};
    for (const auto& in : inputs) {
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(in.name) + ", " + press.name);
            text = in.text;
            in.clear();
            in.type();
            QInputMethodEvent composing(QStringLiteral("kandi"), {});
            QApplication::sendEvent(in.editor, &composing);
            // The press comes while "kandi" is still only a composition.
            ASSERT_EQ(in.text(), "周末");
            const QPoint at = beforeText(in.input, in.inset + (press.twice ? 8 : 0));
            if (press.twice)
                QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            else
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            uitest::settle();
            // The composition lands after the typed word, where it was composed, and not where the
            // press landed.
            EXPECT_EQ(in.text(), "周末kandi") << "committed where it was typed";
            // Only a single press checks the caret: a press before the text must put it at
            // position 0.
            if (!press.twice) {
                EXPECT_EQ(in.caret(), 0) << "then the press placed the caret";
            }
            saved.clear();
            ASSERT_TRUE(uitest::tap(button));
            EXPECT_EQ(saved, "周末kandi");
            // Resigns so the next case types into a fresh session.
            in.input->resignFirstResponder();
        }
    }
}

// A screen that goes without a press or a key (another screen pushed over it by code, a
// new root) finds the word still composed in its field as it goes: what it keeps then
// holds it.
TEST_F(TextInputTest, AScreenGoingByCodeFindsTheCompositionCommittedAsItGoes)
{
    // Stores its input's text in viewWillDisappear. That is the moment the composition must
    // already be part of the text.
    class Keeping : public ViewController {
    public:
        TextView* input = nullptr;
        QString kept;

    protected:
        void viewDidLoad() override
        {
            input = new TextView(Rect(10, 160, 300, 60));
            view()->addSubview(input);
        }
        void viewWillDisappear(bool animated) override
        {
            // The base implementation runs first, and the text is read after it.
            ViewController::viewWillDisappear(animated);
            kept = input->text();
        }
    };
    // Four ways a screen leaves by code: a push with or without animation, a presentation, and a
    // new root.
    const struct {
        const char* name;
        std::function<void(Window*, NavigationController*)> leave;
    } leaves[] = {
        {"pushed over",
         [](Window*, NavigationController* nav) {
             nav->pushViewController(std::make_shared<ViewController>(), false);
         }},
        {"pushed over with a slide",
         [](Window*, NavigationController* nav) { nav->pushViewController(std::make_shared<ViewController>(), true); }},
        {"presented over",
         [](Window*, NavigationController* nav) {
             nav->presentViewController(std::make_shared<ViewController>(), false);
         }},
        {"a new root",
         [](Window* w, NavigationController*) { w->setRootViewController(std::make_shared<ViewController>()); }},
    };
    for (const auto& leave : leaves) {
        SCOPED_TRACE(leave.name);
        auto screen = std::make_shared<Keeping>();
        // Each case shows a fresh Keeping screen, so kept from the previous case cannot leak in.
        auto nav = showInNavigation(screen);
        uitest::type(screen->input, "你好");
        QInputMethodEvent composing(QStringLiteral("nong"), {});
        QApplication::sendEvent(screen->input->editor(), &composing);
        leave.leave(window(), nav.get());
        // Settling lets an animated push finish, so viewWillDisappear has surely run.
        uitest::settle();
        // kept ends in "nong", so the composition was committed before the screen read its text.
        EXPECT_EQ(screen->kept, "你好nong");
        EXPECT_EQ(screen->input->text(), "你好nong") << "committed once";
    }
}

TEST_F(TextInputTest, TextViewEditMenuOffersTheAllowedCommands)
{
    auto* v = new ui::TextView(ui::Rect(10, 100, 200, 80), window());
    v->setText(QStringLiteral("小麦 锈病"));
    ASSERT_TRUE(v->showEditMenu());
    // With no filter, the menu offers cut, copy, paste, select and select-all, in that order.
    EXPECT_EQ(ui::EditMenu::shared().visibleTitles(), (QStringList{"剪切", "拷贝", "粘贴", "选择", "全选"}));
    ASSERT_TRUE(ui::EditMenu::shared().chooseItem(QStringLiteral("全选")));
    EXPECT_TRUE(v->hasSelectedText());

    // The filter allows only Copy, so the menu shows that one item. Choosing it copies the
    // selection made by select-all, which is the whole text.
    v->setCanPerformAction([](ui::EditAction a) { return a == ui::EditAction::Copy; });
    ASSERT_TRUE(v->showEditMenu());
    EXPECT_EQ(ui::EditMenu::shared().visibleTitles(), QStringList{"拷贝"});
    ASSERT_TRUE(ui::EditMenu::shared().chooseItem(QStringLiteral("拷贝")));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), QStringLiteral("小麦 锈病"));

    v->setCanPerformAction([](ui::EditAction) { return false; });
    // With every action refused, showEditMenu returns false and no menu is shown.
    EXPECT_FALSE(v->showEditMenu());
    EXPECT_FALSE(ui::EditMenu::shared().isMenuVisible());
}

TEST_F(TextInputTest, KeyboardTypeLetsInWhatThatPhoneKeyboardCanType)
{
    struct Row {
        KeyboardType type;
        const char* typed;
        const char* kept;
    } rows[] = {
        {KeyboardType::PhonePad, "+86 138-abc*#中0", "+86138*#0"},
        {KeyboardType::NumberPad, "12a.3+*#中4", "1234"},
        {KeyboardType::DecimalPad, "1.5x,2", "1.52"},
        {KeyboardType::Default, "ab 1+中", "ab 1+中"},
        {KeyboardType::EmailAddress, "a@b.cn", "a@b.cn"},
    };
    auto* field = new TextField(Rect(10, 100, 300, 44));
    window()->addSubview(field);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        field->setText({});
        field->setKeyboardType(r.type);
        // Typing goes through the filter one character at a time, so only the rejected characters
        // drop out.
        uitest::type(field, QString::fromUtf8(r.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(r.kept));

        // An input method's committed text and a paste go through the same filter.
        field->setText({});
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(r.typed));
        QApplication::sendEvent(field->editor(), &commit);
        const QString all = QString::fromUtf8(r.typed);
        // A committed string is taken whole or not at all, never filtered down character by
        // character.
        EXPECT_TRUE(field->text() == all || field->text().isEmpty()) << field->text().toStdString();
        // The commit goes in exactly when the typed row keeps every character, that is when kept
        // equals typed.
        EXPECT_EQ(field->text() == all, QString::fromUtf8(r.kept) == all);
    }
    // Code may still put any text in (a number carried over from another screen).
    field->setKeyboardType(KeyboardType::PhonePad);
    // Text set by code bypasses the keyboard-type filter.
    field->setText("138abc");
    EXPECT_EQ(field->text(), "138abc");
}

// A number pasted from a contact keeps its digits on the phone pad: its spaces and dashes
// go; what no phone keyboard types refuses the edit whole and says so.
TEST_F(TextInputTest, PhonePadDropsAPastedNumbersSeparatorsAndSaysWhatItRefuses)
{
    // Puts text on the pasteboard and sends the Paste shortcut to the editor, as a user's paste
    // would.
    const auto paste = [](TextField* f, const QString& text) {
        Pasteboard::generalPasteboard().setString(text);
        QTest::keySequence(f->editor(), QKeySequence::Paste);
    };
    const auto commit = [](TextField* f, const QString& text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(f->editor(), &e);
    };
    const auto type = [](TextField* f, const QString& text) { uitest::type(f, text); };
    const struct {
        const char* name;
        std::function<void(TextField*, const QString&)> enter;
        const char* before;
        int cursor;
        const char* entered;
        const char* after;
        int cursorAfter;
        bool refused;
    } rows[] = {
        {"spaces, pasted", paste, "", 0, "138 0000 0000", "13800000000", 11, false},
        {"a trailing space, pasted", paste, "", 0, "13800000000 ", "13800000000", 11, false},
        {"dashes and a tab, pasted", paste, "", 0, "138-0000	0000", "13800000000", 11, false},
        {"wide spaces, en dash and direction marks, pasted", paste, "", 0, "‪+86 138–0000　0000‬",
         "13800000000", 11, false},
        {"pasted inside a number", paste, "1380000", 3, "12 34", "13812340000", 7, false},
        {"spaces, from an input method", commit, "", 0, "139 1234 56789", "139123456789", 12, false},
        {"a typed space is dropped quietly", type, "138", 3, " ", "138", 3, false},
        {"letters refuse the paste whole", paste, "138", 3, "0000 abcd", "138", 3, true},
        {"brackets refuse the paste whole", paste, "", 0, "(010) 1234-5678", "", 0, true},
        {"full-width digits, from an input method", commit, "", 0, "１３８", "138", 3, false},
        {"a typed letter", type, "138", 3, "x", "138", 3, true},
    };
    auto* field = new TextField(Rect(10, 100, 300, 44));
    window()->addSubview(field);
    field->setKeyboardType(KeyboardType::PhonePad);
    field->setRefusedNotice("只能输入号码");
    field->becomeFirstResponder();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        field->setText(QString::fromUtf8(r.before));
        // Places the cursor where the entry goes in. This is what the inside-a-number row relies
        // on.
        field->editor()->setCursorPosition(r.cursor);
        // Resets the HUD, so lastText shows only what this entry said.
        ProgressHUD::reset();
        r.enter(field, QString::fromUtf8(r.entered));
        EXPECT_EQ(field->text(), QString::fromUtf8(r.after));
        EXPECT_EQ(field->editor()->cursorPosition(), r.cursorAfter);
        // The notice appears only for a refusal. Separators dropped quietly leave the HUD empty.
        EXPECT_EQ(ProgressHUD::lastText(), r.refused ? QString("只能输入号码") : QString());
    }
    // The number pad keeps refusing spaces: a code is never written with them.
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setText({});
    ProgressHUD::reset();
    paste(field, "1234 56");
    // The number pad refuses the whole paste rather than stripping its space.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(ProgressHUD::lastText(), "只能输入号码");
}

// A delegate is asked about each typed edit with the range of the old text it replaces,
// also among equal characters; what it refuses leaves the text as it was.
TEST_F(TextInputTest, AnEditIsOfferedWithTheRangeItReplaces)
{
    struct Gate : TextFieldDelegate {
        // Records every question and allows an edit only when its location is before limit.
        bool textFieldShouldChangeCharacters(TextField*, int location, int length, const QString& text) override
        {
            asked.push_back({location, length, text});
            return location < limit;
        }
        struct Asked {
            int location, length;
            QString text;
        };
        std::vector<Asked> asked;
        int limit = 1000;
    };
    struct Row {
        const char* name;
        const char* before;
        int selectionStart, selectionLength;  // the cursor alone when the length is 0
        int key;                              // Qt::Key_unknown: the text is typed
        const char* typed;
        int location, length;
        const char* replacement;
        const char* after;
    } rows[] = {
        {"typed at the end", "1380", 4, 0, Qt::Key_unknown, "0", 4, 0, "0", "13800"},
        {"typed inside a run of the same character", "13800", 3, 0, Qt::Key_unknown, "0", 3, 0, "0", "138000"},
        {"backspace at the end", "13800", 5, 0, Qt::Key_Backspace, "", 4, 1, "", "1380"},
        {"delete at the start", "13800", 0, 0, Qt::Key_Delete, "", 0, 1, "", "3800"},
        {"typed over a selection", "13800", 1, 2, Qt::Key_unknown, "9", 1, 2, "9", "1900"},
    };
    auto* field = new TextField(Rect(10, 100, 300, 44));
    window()->addSubview(field);
    auto gate = std::make_shared<Gate>();
    field->setDelegate(gate);
    field->becomeFirstResponder();
    // Sends both a press and a release, as a real key does.
    auto press = [&](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(field->editor(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(field->editor(), &up);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        field->setText(r.before);
        // QLineEdit::setSelection takes a start and a length. A length of 0 leaves just the cursor
        // at the start.
        field->editor()->setSelection(r.selectionStart, r.selectionLength);
        gate->asked.clear();
        // A limit of 1000 lets every row's edit through on the first pass.
        gate->limit = 1000;
        press(r.key, QString::fromUtf8(r.typed));
        ASSERT_EQ(gate->asked.size(), 1u) << "the text set from code was asked about";
        EXPECT_EQ(gate->asked[0].location, r.location);
        EXPECT_EQ(gate->asked[0].length, r.length);
        EXPECT_EQ(gate->asked[0].text, QString::fromUtf8(r.replacement));
        EXPECT_EQ(field->text(), QString::fromUtf8(r.after));

        // Refused: the text stays.
        field->setText(r.before);
        field->editor()->setSelection(r.selectionStart, r.selectionLength);
        // With limit equal to the edit's location, location < limit is false, so the same edit is
        // refused.
        gate->limit = r.location;
        press(r.key, QString::fromUtf8(r.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(r.before));
    }
}

// A text view with a maximum length keeps what fits, wherever the text comes from, and
// the document never holds more: a long paste is not laid out.
TEST_F(TextInputTest, TextViewKeepsWhatFitsItsMaximumLength)
{
    struct Cuts : TextViewDelegate {
        void textViewDidCutText(TextView*) override { ++cuts; }
        int cuts = 0;
    };
    // A code point above U+FFFF, so it takes two UTF-16 units, a surrogate pair, in a QString.
    const QString corn = QString::fromUcs4(U"\U0001F33D");
    // "玉米" is two units, repeated 32768 times, so the word is 65536 units long.
    const QString longWord = QString("玉米").repeated(32 * 1024);  // 64 KB, no spaces
    struct Row {
        const char* name;
        QString before;
        int selectionStart, selectionLength;
        std::function<void(TextView*)> enter;
        QString after;
        bool cut;
    };
    const Row rows[] = {
        {"a paste keeps its start", "小麦", 2, 0,
         [&](TextView* v) {
             Pasteboard::generalPasteboard().setString(longWord);
             v->editor()->paste();
         },
         "小麦" + longWord.left(8), true},
        {"a paste over a selection has its room", "小麦锈病", 0, 4,
         [&](TextView* v) {
             Pasteboard::generalPasteboard().setString(longWord);
             v->editor()->paste();
         },
         longWord.left(10), true},
        {"an input method's text", "小麦", 2, 0,
         [&](TextView* v) {
             QInputMethodEvent commit;
             commit.setCommitString(longWord);
             QApplication::sendEvent(v->editor(), &commit);
         },
         "小麦" + longWord.left(8), true},
        {"a key past the end writes nothing", "0123456789", 10, 0, [](TextView* v) { uitest::type(v, "x"); },
         "0123456789", true},
        {"a return past the end neither", "0123456789", 10, 0,
         [](TextView* v) {
             QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
             QApplication::sendEvent(v->editor(), &down);
         },
         "0123456789", true},
        {"insertText never splits a pair", "012345678", 9, 0, [&](TextView* v) { v->insertText(corn); }, "012345678",
         true},
        {"what fits goes in whole", "01234567", 8, 0, [&](TextView* v) { v->insertText(corn); }, "01234567" + corn,
         false},
        {"a key that fits", "012345678", 9, 0, [](TextView* v) { uitest::type(v, "x"); }, "012345678x", false},
    };
    auto* v = new TextView(Rect(10, 100, 300, 100));
    window()->addSubview(v);
    auto cuts = std::make_shared<Cuts>();
    v->setDelegate(cuts);
    v->setMaximumLength(10);
    v->becomeFirstResponder();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        v->setText(r.before);
        QTextCursor c = v->editor()->textCursor();
        // The cursor is moved to the start, then the anchor is kept while the end is set, which
        // selects selectionLength units.
        c.setPosition(r.selectionStart);
        c.setPosition(r.selectionStart + r.selectionLength, QTextCursor::KeepAnchor);
        v->editor()->setTextCursor(c);
        cuts->cuts = 0;
        r.enter(v);
        EXPECT_EQ(v->text(), r.after);
        EXPECT_EQ(v->length(), r.after.size());
        // QTextDocument's characterCount includes the final paragraph separator, hence the - 1.
        EXPECT_LE(v->editor()->document()->characterCount() - 1, 10) << "the document holds no more";
        EXPECT_EQ(cuts->cuts, r.cut ? 1 : 0);
    }
    // Code's own text keeps its start, quietly; without a maximum all of it goes in.
    cuts->cuts = 0;
    // Text set by code is truncated without telling the delegate: cuts stays 0.
    v->setText(longWord);
    EXPECT_EQ(v->text(), longWord.left(10));
    v->setText("123456789" + corn);
    EXPECT_EQ(v->text(), "123456789") << "not half a pair";
    EXPECT_EQ(cuts->cuts, 0);
    // A maximum of 0 means no limit: the whole 65536-unit word goes in.
    v->setMaximumLength(0);
    v->setText(longWord);
    EXPECT_EQ(v->length(), longWord.size());
}

// A text field with a maximum length keeps what fits, however the text comes, and says
// so; the line never holds more, and a pair of surrogates stays whole.
TEST_F(TextInputTest, TextFieldKeepsWhatFitsItsMaximumLength)
{
    struct Cuts : TextFieldDelegate {
        void textFieldDidCutText(TextField*) override { ++cuts; }
        int cuts = 0;
    };
    const QString corn = QString::fromUcs4(U"\U0001F33D");
    // Two units repeated 2097152 times gives 4194304 units.
    const QString longWord = QString("玉米").repeated(2 * 1024 * 1024);  // 4 M units
    struct Row {
        const char* name;
        QString before;
        int selectionStart, selectionLength;
        std::function<void(TextField*)> enter;
        QString after;
        bool cut;
    };
    const Row rows[] = {
        {"a paste keeps its start", "小麦", 2, 0,
         [&](TextField* f) {
             Pasteboard::generalPasteboard().setString(longWord);
             QTest::keySequence(f->editor(), QKeySequence::Paste);
         },
         "小麦" + longWord.left(8), true},
        {"a paste over a selection has its room", "小麦锈病", 0, 4,
         [&](TextField* f) {
             Pasteboard::generalPasteboard().setString(longWord);
             QTest::keySequence(f->editor(), QKeySequence::Paste);
         },
         longWord.left(10), true},
        {"a paste in the middle keeps the text after it", "小麦", 1, 0,
         [&](TextField* f) {
             Pasteboard::generalPasteboard().setString(longWord);
             QTest::keySequence(f->editor(), QKeySequence::Paste);
         },
         "小" + longWord.left(8) + "麦", true},
        {"an input method's text", "小麦", 2, 0,
         [&](TextField* f) {
             QInputMethodEvent commit;
             commit.setCommitString(longWord);
             QApplication::sendEvent(f->editor(), &commit);
         },
         "小麦" + longWord.left(8), true},
        {"a key past the end writes nothing", "0123456789", 10, 0, [](TextField* f) { uitest::type(f, "x"); },
         "0123456789", true},
        {"a pair that does not fit stays out whole", "012345678", 9, 0,
         [&](TextField* f) {
             QInputMethodEvent commit;
             commit.setCommitString(corn);
             QApplication::sendEvent(f->editor(), &commit);
         },
         "012345678", true},
        {"what fits goes in whole", "01234567", 8, 0,
         [&](TextField* f) {
             QInputMethodEvent commit;
             commit.setCommitString(corn);
             QApplication::sendEvent(f->editor(), &commit);
         },
         "01234567" + corn, false},
        {"a key that fits", "012345678", 9, 0, [](TextField* f) { uitest::type(f, "x"); }, "012345678x", false},
    };
    auto* f = new TextField(Rect(10, 100, 300, 40));
    window()->addSubview(f);
    auto cuts = std::make_shared<Cuts>();
    f->setDelegate(cuts);
    f->setMaximumLength(10);
    // The cut notice appears in the HUD whenever the field drops text.
    f->setCutNotice("最长10字");
    f->becomeFirstResponder();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        f->setText(r.before);
        f->editor()->setSelection(r.selectionStart, r.selectionLength);
        // With no selection, the cursor is placed explicitly at selectionStart.
        if (!r.selectionLength)
            f->editor()->setCursorPosition(r.selectionStart);
        cuts->cuts = 0;
        // Resets the HUD, so only this entry's notice can be seen.
        ProgressHUD::reset();
        r.enter(f);
        EXPECT_EQ(f->text(), r.after);
        EXPECT_EQ(cuts->cuts, r.cut ? 1 : 0);
        // Only rows that cut show the notice. A fitting key or pair leaves the HUD empty.
        EXPECT_EQ(ProgressHUD::lastText(), r.cut ? QString("最长10字") : QString());
    }
    // Code's own text keeps its start, quietly.
    cuts->cuts = 0;
    f->setText(longWord);
    EXPECT_EQ(f->text(), longWord.left(10));
    // The pair would occupy units 10 and 11. Only unit 10 fits, so neither goes in and the text
    // stays at nine digits.
    f->setText("123456789" + corn);
    EXPECT_EQ(f->text(), "123456789") << "not half a pair";
    EXPECT_EQ(cuts->cuts, 0);
}

// A composition ends with the keys: the field (or view) resigning by code commits it once,
// as the phone's keyboard going down does, and a text code puts in replaces it. Neither
// leaves it to come back at the next tap.
TEST_F(TextInputTest, ACompositionEndsWithTheKeysAndCodesTextReplacesIt)
{
    auto* field = new TextField(Rect(10, 80, 300, 30));
    auto* secret = new TextField(Rect(10, 120, 300, 30));
    secret->setSecureTextEntry(true);
    auto* view = new TextView(Rect(10, 160, 300, 60));
    auto* button = new Button(Rect(10, 240, 100, 40));
    for (View* v : std::initializer_list<View*>{field, secret, view, button})
        window()->addSubview(v);
    int changes = 0;
    for (TextField* f : {field, secret})
        f->addTarget([&] { ++changes; }, ControlEvent::EditingChanged);
    auto viewChanges = std::make_shared<ViewChanges>();
    view->setDelegate(viewChanges);
    const struct {
        const char* name;
        View* input;
        QWidget* editor;
        std::function<QString()> text;
        std::function<void(const QString&)> set;
        std::function<void()> type;
        std::function<int()> changes;
    } inputs[] = {
        {"a field", field, field->editor(), [&] { return field->text(); }, [&](const QString& t) { field->setText(t); },
         [&] { uitest::type(field, "周末"); }, [&] { return changes; }},
        {"a secret", secret, secret->editor(), [&] { return secret->text(); },
         [&](const QString& t) { secret->setText(t); }, [&] { uitest::type(secret, "周末"); }, [&] { return changes; }},
        {"a text view", view, view->editor(), [&] { return view->text(); }, [&](const QString& t) { view->setText(t); },
         [&] { uitest::type(view, "周末"); }, [&] { return viewChanges->changes; }},
    };
    const struct {
        const char* name;
        // true: code resigns the input, which commits the composition as one change. false: code
        // sets new text, which replaces the composition and tells no change.
        bool resign;  // else code sets the text
        const char* after;
        int changes;
    } ends[] = {
        {"resigned by code", true, "周末kandi", 1},
        {"text set by code", false, "新的", 0},
    };
    for (const auto& in : inputs) {
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(in.name) + ", " + end.name);
            in.set({});
            in.type();
            QInputMethodEvent composing(QStringLiteral("kandi"), {});
            QApplication::sendEvent(in.editor, &composing);
            // Changes are counted from after the typing, so only the ending step and anything
            // after it are measured.
            const int before = in.changes();
            if (end.resign)
                in.input->resignFirstResponder();
            else
                in.set(QStringLiteral("新的"));
            EXPECT_EQ(in.text(), QString::fromUtf8(end.after));
            EXPECT_EQ(in.changes() - before, end.changes);
            // A tap elsewhere must not bring the composition back, and must add no further change.
            ASSERT_TRUE(uitest::tap(button));
            EXPECT_EQ(in.text(), QString::fromUtf8(end.after)) << "nothing comes back at the next tap";
            EXPECT_EQ(in.changes() - before, end.changes);
            // Resigns so the next case starts with no input editing.
            in.input->resignFirstResponder();
        }
    }
}
