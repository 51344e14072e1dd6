#include "platform/ui/SearchBar.h"

#include "platform/ui/NavigationController.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Recorder : SearchBarDelegate {
    void searchBarTextDidChange(SearchBar*, const QString& text) override { changes << text; }
    void searchBarSearchButtonClicked(SearchBar*) override { ++returns; }
    bool searchBarShouldChangeTextInRange(SearchBar*, int location, int length, const QString& text) override
    {
        asked << QStringLiteral("%1,%2,%3").arg(location).arg(length).arg(text);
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
    EXPECT_EQ(rec->asked, QStringList({"0,0,玉", "1,0,米"}));
    rec->limit = 2;
    uitest::type(bar->textField(), "豆");
    EXPECT_EQ(bar->text(), "玉米") << "the delegate refused the third character";
    EXPECT_EQ(rec->changes.size(), 2);
    bar->setText("x");  // code sends nothing
    EXPECT_EQ(rec->changes.size(), 2);
    EXPECT_EQ(rec->asked.size(), 3);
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

}  // namespace
