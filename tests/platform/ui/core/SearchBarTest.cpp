/*
 * Tests a search bar through the fixture's window: typing reaches a recording delegate that may
 * refuse each insertion, the trailing button stays hidden until asked for and then narrows the
 * field, the bar works as a navigation title view without drawing its grey panel over the bar, and
 * a paste past its length limit is cut with a HUD notice. Each test drives the bar with the helper
 * input functions, then reads back its text, the delegate's records, rendered pixels or the HUD's
 * last text.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/EditMenu.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/ui/ScreenTest.h"

#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Records each changed text, each asked insertion as "location,length,text", and the count of
// search presses.
struct Recorder : SearchBarDelegate {
    void searchBarTextDidChange(SearchBar*, const QString& text) override { changes << text; }
    void searchBarSearchButtonClicked(SearchBar*) override { ++returns; }
    bool searchBarShouldChangeTextInRange(SearchBar*, int location, int length, const QString& text) override
    {
        asked << QStringLiteral("%1,%2,%3").arg(location).arg(length).arg(text);
        // Refuses any insertion at or past limit; the default of 1000 lets every test input
        // through.
        return location < limit;
    }
    QStringList changes;
    QStringList asked;
    int returns = 0;
    int limit = 1000;
};

class SearchBarTest : public uitest::ScreenTest { };

TEST_F(SearchBarTest, TypingTellsTheDelegateAndReturnSearches)
{
    auto* bar = new SearchBar(Rect(0, 20, 375, 44));
    window()->addSubview(bar);
    auto rec = std::make_shared<Recorder>();
    bar->setDelegate(rec);
    bar->setPlaceholder("输入企业名添加关注");
    EXPECT_EQ(bar->textField()->placeholder(), "输入企业名添加关注");

    EXPECT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->isEditing());
    uitest::type(bar->textField(), "玉米");
    EXPECT_EQ(rec->changes, QStringList({"玉", "玉米"}));
    // Each typed character is asked alone at the cursor, replacing nothing: "玉" at 0, then "米" at
    // 1.
    EXPECT_EQ(rec->asked, QStringList({"0,0,玉", "1,0,米"}));
    // The next character is asked at location 2, which is not below 2, so it is refused. The ask
    // is still recorded, so asked grows to 3 while changes stays at 2.
    rec->limit = 2;
    uitest::type(bar->textField(), "豆");
    EXPECT_EQ(bar->text(), "玉米") << "the delegate refused the third character";
    EXPECT_EQ(rec->changes.size(), 2);
    // Text set from code is neither asked about nor reported, so both counts stay where they were.
    bar->setText("x");  // code sends nothing
    EXPECT_EQ(rec->changes.size(), 2);
    EXPECT_EQ(rec->asked.size(), 3);
    // A typed newline counts as the search button, not as text.
    uitest::type(bar->textField(), "\n");
    EXPECT_EQ(rec->returns, 1);
    EXPECT_TRUE(bar->resignFirstResponder());
    EXPECT_FALSE(bar->isEditing());
}

TEST_F(SearchBarTest, ItsButtonIsTheScreensToDress)
{
    auto* bar = new SearchBar(Rect(0, 20, 375, 44));
    window()->addSubview(bar);
    bar->layoutIfNeeded();
    EXPECT_TRUE(bar->cancelButton()->isHidden());
    // With the button hidden, the field spans the bar's width less 16; showing the button takes
    // kButtonWidth more.
    EXPECT_EQ(bar->textField()->width(), 375 - 16);

    bar->setShowsCancelButton(true);
    bar->setBackgroundImage(Image(QImage(1, 1, QImage::Format_ARGB32)));
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->cancelButton()->currentTitle(), "取消");
    EXPECT_EQ(bar->textField()->width(), 375 - 16 - SearchBar::kButtonWidth);
    EXPECT_FALSE(bar->backgroundImage().isNull());

    int taps = 0;
    bar->cancelButton()->setTitle("确定");
    bar->cancelButton()->setTitleColor(Color::grayColor());
    bar->cancelButton()->setTitleColor(Color::whiteColor(), ControlStateDisabled);
    bar->cancelButton()->addTarget([&] { ++taps; });
    ASSERT_TRUE(uitest::tapButton("确定"));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(bar->cancelButton()->currentTitleColor(), Color::grayColor());
    bar->cancelButton()->setEnabled(false);
    // The current title colour follows the button's state, so disabling it switches from grey to
    // the white set for the disabled state.
    EXPECT_EQ(bar->cancelButton()->currentTitleColor(), Color::whiteColor());
}

TEST_F(SearchBarTest, AsNavigationTitleView)
{
    auto screen = std::make_shared<ViewController>();
    auto* bar = new SearchBar;
    bar->setShowsCancelButton(true);
    bar->cancelButton()->setTitle("确定");
    screen->navigationItem()->setTitleView(bar);
    showInNavigation(screen);
    EXPECT_TRUE(uitest::isShown(bar));
    EXPECT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->textField()->isFirstResponder());
    int taps = 0;
    bar->cancelButton()->addTarget([&] { ++taps; });
    ASSERT_TRUE(uitest::tapButton("确定"));
    EXPECT_EQ(taps, 1);
}

// The panel behind the field is grey on a screen of its own; in a navigation bar the
// bar's colour shows around the field instead.
TEST_F(SearchBarTest, AsTitleViewItDrawsNoPanelOverTheBar)
{
    const QColor orange(255, 127, 0);
    auto screen = std::make_shared<ViewController>();
    auto* titled = new SearchBar(Rect(0, 0, 295, 44));
    screen->navigationItem()->setTitleView(titled);
    auto nav = showInNavigation(screen);
    nav->navigationBar()->setBarTintColor(Color::fromQColor(orange));
    auto* plain = new SearchBar(Rect(0, 200, 375, 44));
    screen->view()->addSubview(plain);
    ASSERT_TRUE(uitest::isShown(titled));

    // Renders the window once, so every sample comes from the same picture.
    const QImage picture = renderImage(window());
    // Left of the field, inside each bar: what shows between the bar's edge and the field.
    const auto besideField = [&](SearchBar* bar) {
        // (3, 3) in the bar's own coordinates lies between the bar's edge and the field.
        const QPoint at = bar->mapTo(window(), QPoint(3, 3));
        return picture.pixelColor(at);
    };
    EXPECT_EQ(besideField(titled).name(), orange.name()) << "a grey panel over the navigation bar";
    EXPECT_EQ(besideField(plain).name(), QColor(201, 201, 206).name());
    // The field itself still draws white over the bar.
    const QPoint inField = titled->textField()->mapTo(window(), QPoint(titled->textField()->width() - 4, 14));
    EXPECT_EQ(picture.pixelColor(inField).name(), QColor(Qt::white).name());
}

// Every field that cuts a paste says so; the bar's field did it quietly.
TEST_F(SearchBarTest, APastePastItsLimitIsCutAndSaysSo)
{
    auto* bar = new SearchBar(Rect(0, 20, 375, 44));
    window()->addSubview(bar);
    ASSERT_TRUE(bar->becomeFirstResponder());
    // Four characters repeated 40 times gives 160, enough for the long case.
    const QString words = QString("玉米品种").repeated(40);
    struct Case {
        const char* name;
        QString pasted;
        QString kept;
        QString notice;
    };
    // Exactly the limit is kept whole with no notice; one over and far over are both cut to the
    // limit and show the same notice.
    const Case cases[] = {
        {"fits", words.left(SearchBar::kMaxLength), words.left(SearchBar::kMaxLength), {}},
        {"one past", words.left(SearchBar::kMaxLength + 1), words.left(SearchBar::kMaxLength),
         QStringLiteral("搜索内容最长64字，超出部分已截去")},
        {"long", words, words.left(SearchBar::kMaxLength), QStringLiteral("搜索内容最长64字，超出部分已截去")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setText({});
        // Resetting makes lastText come only from this paste, so an empty expected notice means no
        // HUD was shown.
        ProgressHUD::reset();
        Pasteboard::generalPasteboard().setString(c.pasted);
        // Pastes through the platform's paste shortcut on the field's editor, so the cut is
        // checked on the path a user's paste takes.
        QTest::keySequence(bar->textField()->editor(), QKeySequence::Paste);
        EXPECT_EQ(bar->text(), c.kept);
        EXPECT_EQ(ProgressHUD::lastText(), c.notice);
    }
}

}  // namespace
