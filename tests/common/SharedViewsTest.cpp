/*
 * Checks the shared widgets through what they expose: badge text and sizing on NavTextButton, the
 * frames that the image-and-title buttons compute in layoutIfNeeded, the crop tile's model
 * binding, the three ShareView tiles and their delegate callbacks, VLTextView's placeholder, and
 * the small progress, notice, header and bar-item views. Each test builds its views directly with
 * fixed frames and compares exact numbers, so any change to a layout rule shows up here as a
 * changed number. The placeholder test reads real rendering: it colours the placeholder red on
 * white and counts red pixels through countRed.
 */
#include "common/NavTextButton.h"
#include "common/ShareView.h"
#include "common/SmallViews.h"
#include "common/VLButton.h"
#include "common/VLTextView.h"
#include "common/VLTitleButton.h"
#include "common/VerticalButton.h"
#include "platform/ui/Snapshot.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(NavTextButtonTest, BadgeTextRules)
{
    // Expected size for every capped badge: the measured "99+" at 13 pt, padded 10 wide and 5
    // high, whatever the input was.
    const ui::Size wide = ui::sizeOfText(QStringLiteral("99+"), ui::Font::systemFont(13));
    struct Case {
        const char* text;
        const char* shown;
        ui::Size size;
    } cases[] = {
        {"99", "99", {20, 20}},
        {"0", "0", {20, 20}},
        {"-5", "-5", {20, 20}},
        {"abc", "abc", {20, 20}},  // no number counts as 0
        {"12abc", "12abc", {20, 20}},
        {"100", "99+", {wide.width + 10, wide.height + 5}},
        {"250", "99+", {wide.width + 10, wide.height + 5}},
        {"99999999999999999999", "99+", {wide.width + 10, wide.height + 5}},
    };
    // A new button per case, so each case starts from an empty label instead of the last case's
    // badge.
    for (const auto& c : cases) {
        NavTextButton button(ui::Rect(0, 0, 44, 44));
        ASSERT_TRUE(button.label());
        EXPECT_TRUE(button.label()->text().isEmpty());
        // Text up to 99 is shown as typed in a fixed 20x20 label, and anything above 99 becomes
        // "99+". The text "12abc" stays as typed because its leading 12 is not above 99. A
        // twenty-digit value still reads as over 99 and is capped.
        button.setCorner(QString::fromLatin1(c.text));
        EXPECT_EQ(button.corner(), QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(button.label()->text(), QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(button.label()->size(), c.size) << c.text;
        // Radius is half the height, so a 20x20 badge is a circle and the wider "99+" badge is a
        // pill.
        EXPECT_DOUBLE_EQ(button.label()->cornerRadius(), c.size.height / 2) << c.text;
        // x 44 is the right edge of the 44-wide button, and y 10 is half of the 20-point badge
        // height; the wide badge keeps the same centre.
        EXPECT_EQ(button.label()->center(), ui::Point(44, 10)) << c.text;  // over the right edge
        EXPECT_TRUE(button.label()->clipsToBounds());
    }
}

TEST(SharedButtonsTest, LayoutRules)
{
    NavTextButton nav(ui::Rect(0, 0, 44, 44));
    nav.setImage(ui::Image::named("nav_back"));
    nav.setTitle("添加");
    nav.layoutIfNeeded();
    EXPECT_DOUBLE_EQ(nav.imageView()->x(), 25);
    EXPECT_DOUBLE_EQ(nav.titleLabel()->x(), 25);

    VLButton tile(ui::Rect(0, 0, 60, 80));
    tile.setImage(ui::Image::named("weixin"));
    tile.setTitle("微信好友");
    tile.layoutIfNeeded();
    // The 36-point image is centred across the 60-point width: (60 - 36) / 2 = 12. It sits 8
    // points down.
    EXPECT_EQ(tile.imageView()->frame(), ui::Rect(12, 8, 36, 36));
    EXPECT_DOUBLE_EQ(tile.imageView()->cornerRadius(), 18);
    // The title starts 2 points below the image (8 + 36 = 44, then 46) and fills the rest of the
    // 80-point height: 80 - 46 = 34.
    EXPECT_EQ(tile.titleLabel()->frame(), ui::Rect(0, 46, 60, 34));

    VerticalButton vertical(ui::Rect(0, 0, 44, 44));
    vertical.setImage(ui::Image::named("nav_back"));
    vertical.setTitle("收藏");
    vertical.layoutIfNeeded();
    const ui::Rect picture = vertical.imageView()->frame();
    // Every figure scales with the 44-point side: y = 0.1 * 44 = 4.4, width = 0.6 * 44 = 26.4,
    // height = 0.8 * 26.4 = 21.12, centre x = 0.7 * 44 = 30.8.
    EXPECT_NEAR(picture.y, 4.4, 1e-9);
    EXPECT_NEAR(picture.width, 26.4, 1e-9);
    EXPECT_NEAR(picture.height, 21.12, 1e-9);
    EXPECT_NEAR(picture.midX(), 30.8, 1e-9);
    const ui::Rect title = vertical.titleLabel()->frame();
    // The title starts where the image ends (4.4 + 21.12 = 25.52) and runs to the bottom. It is 44
    // wide and shares the image's centre x of 30.8, so its x is 30.8 - 22 = 8.8.
    EXPECT_NEAR(title.y, picture.maxY(), 1e-9);
    EXPECT_NEAR(title.width, 44, 1e-9);
    EXPECT_NEAR(title.maxY(), 44, 1e-9);
    EXPECT_NEAR(title.midX(), 30.8, 1e-9);
    vertical.setHighlighted(true);
    EXPECT_FALSE(vertical.isHighlighted());  // never looks pressed

    VLTitleButton city;
    city.setTitle("北京");
    city.layoutIfNeeded();
    const double shortWidth = city.width();
    EXPECT_DOUBLE_EQ(city.titleLabel()->x(), 0);
    // The arrow follows the title with a 5-point gap, and this still holds after the title grows.
    EXPECT_DOUBLE_EQ(city.imageView()->x(), city.titleLabel()->frame().maxX() + 5);
    city.setTitle("哈尔滨市郊区");
    city.layoutIfNeeded();
    EXPECT_GT(city.width(), shortWidth);
    EXPECT_DOUBLE_EQ(city.imageView()->x(), city.titleLabel()->frame().maxX() + 5);
    city.setTitle("京");
    // No layoutIfNeeded here, so setTitle alone resizes the button.
    EXPECT_LT(city.width(), shortWidth);

    // The whole arrow shows, with or without a city; with none the button reads so.
    VLTitleButton fresh;
    // A null title means setTitle is never called. That case checks the state of a fresh button:
    // the default title and a full-width arrow flush with the right edge.
    for (const QString& title : {QString(), QStringLiteral("京"), QStringLiteral("哈尔滨市郊区")}) {
        SCOPED_TRACE(title.toStdString());
        if (!title.isNull())
            fresh.setTitle(title);
        fresh.layoutIfNeeded();
        EXPECT_EQ(fresh.currentTitle(), title.isNull() ? VLTitleButton::defaultTitle() : title);
        EXPECT_DOUBLE_EQ(fresh.imageView()->width(), fresh.imageView()->image().size().width);
        EXPECT_DOUBLE_EQ(fresh.imageView()->frame().maxX(), fresh.width());
        EXPECT_DOUBLE_EQ(fresh.titleLabel()->width(), fresh.titleLabel()->sizeThatFits({0, 0}).width);
    }
    // Setting a null title on a button that already has one brings back the default title.
    fresh.setTitle(QString());
    EXPECT_EQ(fresh.currentTitle(), VLTitleButton::defaultTitle());

    NavButton navButton;
    navButton.setFrame(ui::Rect(0, 0, 44, 44));
    navButton.setImage(ui::Image::named("nav_back"));
    navButton.setTitle("扫一扫");
    navButton.layoutIfNeeded();
    EXPECT_DOUBLE_EQ(navButton.imageView()->x(), 30);
    EXPECT_DOUBLE_EQ(navButton.titleLabel()->x(), 25);
}

TEST(SharedButtonsTest, CropTileShowsTheCrop)
{
    VLButton tile(ui::Rect(0, 0, 60, 80));
    auto crop = std::make_shared<ZuoWuXuanZeModel>();
    crop->cropname = "玉米";
    crop->cropimage = "http://127.0.0.1:1/图片 1.png";
    tile.setZuoWuXuanZeM(crop);
    EXPECT_EQ(tile.title(), "玉米");
    EXPECT_EQ(tile.ZuoWuXuanZeM(), crop);
    // The placeholder shows until the picture arrives.
    EXPECT_EQ(tile.image(), ui::Image::named("placehoderImage"));
    tile.setLinkArr({1, "a"});
    EXPECT_EQ(tile.linkArr(), (QVariantList{1, "a"}));
}

// Records each callback in tap order, keeping both the panel and the tapped button's title, so the
// test can check which panel reported which tile.
struct RecordingShareDelegate : ShareViewDelegate {
    QStringList titles;
    QList<ShareView*> panels;
    void shareView(ShareView* panel, VLButton* button) override
    {
        panels.append(panel);
        titles.append(button->title());
    }
};

TEST(ShareViewTest, TilesAndTaps)
{
    // Tiles are 100x100 even though the panel is 60 high.
    ShareView panel(ui::Rect(0, 0, 300, 60));  // the height does not matter
    panel.layoutIfNeeded();
    ASSERT_EQ(panel.subviews().size(), 3);
    const QStringList titles = {"微信好友", "朋友圈", "QQ好友"};
    const QStringList images = {"weixin", "pengyoujuan", "QQhaoyou"};
    for (int i = 0; i < 3; ++i) {
        auto* tile = dynamic_cast<VLButton*>(panel.subviews()[i]);
        ASSERT_TRUE(tile);
        // Tile i sits at x = 100 * i: 0, 100 and 200 across the 300-point panel.
        EXPECT_EQ(tile->frame(), ui::Rect(100 * i, 0, 100, 100));
        EXPECT_EQ(tile->title(), titles[i]);
        EXPECT_EQ(tile->image(), ui::Image::named(images[i]));
        // A null image would mean the named resource is missing; equality alone would not show
        // that.
        EXPECT_FALSE(tile->image().isNull()) << images[i].toStdString();
    }

    // No delegate: a tap does nothing.
    panel.buttons()[1]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);

    auto delegate = std::make_shared<RecordingShareDelegate>();
    panel.setDelegate(delegate);
    panel.buttons()[1]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    panel.buttons()[2]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->titles, (QStringList{"朋友圈", "QQ好友"}));
    EXPECT_EQ(delegate->panels.first(), &panel);
    // The first recorded title is the second tile's title, checked against the table below.
    EXPECT_EQ(ShareView::platformForTitle(delegate->titles[0]), 2);

    const struct {
        const char* title;
        int platform;
    } map[] = {{"微信好友", 1}, {"朋友圈", 2}, {"QQ好友", 4}, {"微博", 0}, {"", 0}};
    for (const auto& m : map)
        EXPECT_EQ(ShareView::platformForTitle(QString::fromUtf8(m.title)), m.platform) << m.title;

    // The delegate is held weakly.
    delegate.reset();
    // With the only owner gone, this tap must return without reaching the released delegate. The
    // test passes as long as the call completes.
    panel.buttons()[0]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
}

// Counts strong-red pixels in the area. QRect's bottom() and right() are inclusive (top + height -
// 1), so (0, 0, 200, 40) covers rows 0 to 39 and columns 0 to 199, which is 8000 pixels.
int countRed(const QImage& img, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // The colour bands accept anti-aliased edges of pure red glyphs and reject white and
            // the default gray.
            if (p.red() > 200 && p.green() < 80 && p.blue() < 80)
                ++n;
        }
    return n;
}

TEST(VLTextViewTest, PlaceholderShowsOnlyWithoutText)
{
    VLTextView tv(ui::Rect(0, 0, 200, 80));
    tv.setBackgroundColor(ui::Color::whiteColor());
    // The default placeholder colour is checked before it is replaced with red, the only red in
    // the white view.
    EXPECT_EQ(tv.placeholderColor(), ui::Color::grayColor());
    tv.setPlaceholder("请输入评论内容");
    tv.setPlaceholderColor(ui::Color::redColor());
    tv.setFont(ui::Font::systemFont(15));
    // Only the top 40 rows are sampled, where the first line of placeholder text is drawn.
    const QRect area(0, 0, 200, 40);
    auto redPixels = [&] { return countRed(ui::renderImage(&tv), area); };

    // More than 20 red pixels means glyphs were drawn, not a stray edge pixel.
    EXPECT_GT(redPixels(), 20);
    tv.setText("好");
    EXPECT_EQ(redPixels(), 0);
    tv.setText("");
    EXPECT_GT(redPixels(), 20);

    // Typing takes it away, emptying the text brings it back.
    QTest::keyClicks(tv.editor(), "a");
    EXPECT_EQ(tv.text(), "a");
    EXPECT_EQ(redPixels(), 0);
    QTest::keyClick(tv.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(tv.text().isEmpty());
    EXPECT_GT(redPixels(), 20);
}

TEST(SmallViewsTest, ProgressAndNotice)
{
    VLProgressView progress(ui::Rect(0, 0, 60, 60));
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.456, "46%"}, {-0.004, "0%"}, {0, "0%"}, {1, "100%"}};
    for (const auto& c : cases) {
        progress.setProgress(c.value, true);
        EXPECT_EQ(progress.progressLabel()->text(), c.text) << c.value;
    }

    NotReachableView notice(ui::Rect(0, 0, 375, 400));
    notice.layoutIfNeeded();
    // The 200-point image is centred in 375: (375 - 200) / 2 = 87.5.
    EXPECT_EQ(notice.imageView()->frame(), ui::Rect(87.5, 0, 200, 200));
    // The label sits 10 points under the image (200 + 10) and spans the full width.
    EXPECT_EQ(notice.label()->frame(), ui::Rect(0, 210, 375, 44));
    EXPECT_EQ(notice.label()->text(), "当前网络不可用，请检查你的网络设置!");

    HeaderButton header;
    header.setSectionFlag(3);
    EXPECT_EQ(header.sectionFlag(), 3);

    int taps = 0;
    auto item = BarButtonItemExtension::setItemWithAction([&] { ++taps; }, "nav_back", "nav_arrow");
    auto* button = dynamic_cast<ui::Button*>(item->customView());
    ASSERT_TRUE(button);
    // The custom button takes the size of the first image name passed in.
    EXPECT_EQ(button->size(), ui::Image::named("nav_back").size());
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(taps, 1);
}

}  // namespace
