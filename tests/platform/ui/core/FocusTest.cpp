// Qt's focus and the first responder: only a tap or code starts editing.
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace ui;

namespace {
// A screen root that ends editing on a touch, with no Qt focus of its own.
class EndsEditing : public View {
public:
    using View::View;
    void touchesBegan(const Touch&) override { endEditing(true); }
};
}  // namespace

class FocusTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        root = new EndsEditing(Rect(0, 0, 375, 667));
        window()->addSubview(root);
        field = new TextField(Rect(0, 100, 100, 30));
        textView = new TextView(Rect(0, 200, 100, 60));
        other = new TextField(Rect(0, 300, 100, 30));
        blank = new View(Rect(0, 400, 100, 100));
        for (View* v : {static_cast<View*>(field), static_cast<View*>(textView), static_cast<View*>(other), blank})
            root->addSubview(v);
    }

    EndsEditing* root = nullptr;
    TextField* field = nullptr;
    TextView* textView = nullptr;
    TextField* other = nullptr;
    View* blank = nullptr;
};

TEST_F(FocusTest, TapOutsideTheFieldsEndsEditing)
{
    uitest::type(other, "x");
    ASSERT_TRUE(other->isFirstResponder());
    EXPECT_TRUE(uitest::tap(blank));
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    // No editor keeps Qt's focus either, so typed keys reach none.
    EXPECT_FALSE(field->editor()->hasFocus());
    EXPECT_FALSE(textView->editor()->hasFocus());
    EXPECT_FALSE(other->editor()->hasFocus());

    uitest::type(textView, "y");
    ASSERT_TRUE(textView->isFirstResponder());
    EXPECT_TRUE(uitest::tap(blank));
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
}

TEST_F(FocusTest, TapsIntoFieldAndTextViewStillStartEditing)
{
    EXPECT_TRUE(uitest::tap(textView));
    EXPECT_TRUE(textView->isFirstResponder());
    EXPECT_TRUE(uitest::tap(field));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->editor()->hasFocus());
    EXPECT_TRUE(uitest::tap(blank));
    EXPECT_TRUE(uitest::tap(other));
    EXPECT_TRUE(other->isFirstResponder());
}

TEST_F(FocusTest, WindowActivationStartsNoEditing)
{
    // A window that becomes active with no focus hands Qt's focus to its first editor.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window());
    uitest::settle();
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    EXPECT_FALSE(field->editor()->hasFocus());
    // An editing field keeps editing when its window comes back.
    field->becomeFirstResponder();
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window());
    uitest::settle();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->editor()->hasFocus());
}

TEST_F(FocusTest, FieldMadeFirstResponderBeforeItsScreenIsShownHoldsTheFocusOnceShown)
{
    // A screen builds its views and picks its first field before it joins the window;
    // Qt drops focus given outside the window when the view moves into it.
    auto* screen = new EndsEditing(Rect(0, 0, 375, 667));
    auto* first = new TextField(Rect(0, 100, 100, 30));
    screen->addSubview(first);
    ASSERT_TRUE(first->becomeFirstResponder());
    window()->addSubview(screen);
    uitest::settle();
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_EQ(window()->focusWidget(), first->editor());  // what takes the keys when active
}

TEST_F(FocusTest, DestroyedEditingInputStopsItsFocusWatchFirst)
{
    // Under the sanitizers, a watch still running while the input's editor goes down
    // would call into the input after its View part was destroyed.
    field->becomeFirstResponder();
    delete field;
    field = nullptr;
    delete textView;
    textView = nullptr;
    uitest::settle();
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
}
