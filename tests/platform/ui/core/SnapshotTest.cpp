/*
 * Renders a screen and single views into images, then checks the pixels in fixed regions to prove
 * that text, bar colours and custom drawing actually reach the image. NewsScreen builds its
 * labels, field and button in viewDidLoad. The first test shows it inside a navigation controller,
 * writes the window to a PNG with snapshot and loads that file back. inkPixels is the measure
 * throughout: it counts the pixels in a rectangle that differ from a background colour. The other
 * tests draw views that are in no window through renderImage, including a TextView subclass whose
 * own drawing must show while it has no text.
 */
#include "platform/ui/Snapshot.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Every subview sits at a fixed frame, and the rectangles the snapshot test checks repeat those
// frames, so moving a subview here means moving the checked region too.
class NewsScreen : public ViewController {
protected:
    void viewDidLoad() override
    {
        setTitle("资讯");
        view()->setBackgroundColor(Color::whiteColor());
        auto* headline = new Label(Rect(15, 80, 345, 60));
        headline->setText("今日玉米价格上涨，东北产区收购价每斤一元二角");
        headline->setFont(Font::boldSystemFont(18));
        headline->setNumberOfLines(0);
        view()->addSubview(headline);
        auto* body = new Label(Rect(15, 150, 345, 80));
        body->setText("农民朋友们注意：近期天气转凉，请做好防霜冻准备。\nEnglish text mixes in fine.");
        body->setFont(Font::systemFont(14));
        body->setTextColor(Color::darkGrayColor());
        body->setNumberOfLines(0);
        view()->addSubview(body);
        auto* field = new TextField(Rect(15, 250, 345, 40));
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setPlaceholder("请输入手机号");
        view()->addSubview(field);
        auto* button = new Button(Rect(15, 310, 345, 44));
        button->setTitle("登录");
        button->setBackgroundColor(Color::orangeColor());
        button->setCornerRadius(6);
        button->setClipsToBounds(true);
        view()->addSubview(button);
    }
};

// Counts the pixels inside area whose exact QRgb value, alpha included, differs from background,
// so anti-aliased glyph edges count as well. QRect's right() and bottom() are inclusive, hence the
// <= bounds. For QRect(15, 80, 345, 60) the loops visit x 15..359 and y 80..139, which is 20700
// pixels.
int inkPixels(const QImage& img, const QRect& area, QRgb background)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) != background)
                ++n;
    return n;
}

}  // namespace

class SnapshotTest : public uitest::ScreenTest { };

TEST_F(SnapshotTest, ScreenWithChineseTextRendersToPng)
{
    auto nav = showInNavigation(std::make_shared<NewsScreen>());
    nav->navigationBar()->setBarTintColor(Color::orangeColor());
    nav->navigationBar()->setTitleTextAttributes({Color::whiteColor(), std::nullopt});
    const QString path = QCoreApplication::applicationDirPath() + "/ui_core_snapshot.png";
    // Removes any file left by an earlier run, so the load below can only succeed if snapshot
    // wrote the file this time.
    QFile::remove(path);
    ASSERT_TRUE(snapshot(window(), path));
    QImage img(path);
    // The image must be exactly the 375 by 667 window, with no extra scaling, for the fixed
    // regions below to line up with the views.
    ASSERT_EQ(img.size(), QSize(375, 667));
    const QRgb white = qRgb(255, 255, 255);
    // The headline and body areas hold text (dark pixels on white), not just background.
    EXPECT_GT(inkPixels(img, QRect(15, 80, 345, 60), white), 500);
    EXPECT_GT(inkPixels(img, QRect(15, 150, 345, 80), white), 500);
    // The orange bar and its white title.
    EXPECT_EQ(QColor(img.pixel(5, 40)), QColor(255, 128, 0));
    // The background here is orange, so the count measures the white title text drawn in the
    // middle strip of the bar.
    EXPECT_GT(inkPixels(img, QRect(150, 25, 75, 35), qRgb(255, 128, 0)), 50);
    // Below the content the screen is plain white.
    EXPECT_EQ(inkPixels(img, QRect(0, 400, 375, 200), white), 0);
}

TEST_F(SnapshotTest, RendersAViewThatIsNotShown)
{
    // The label is added to no window. renderImage still draws it, at the size of its own bounds.
    Label l(Rect(0, 0, 120, 30));
    l.setBackgroundColor(Color::whiteColor());
    l.setText("病虫害");
    const QImage img = renderImage(&l);
    ASSERT_EQ(img.size(), QSize(120, 30));
    EXPECT_GT(inkPixels(img, img.rect(), qRgb(255, 255, 255)), 50);
    // With no window to capture, snapshot returns false instead of writing a file.
    EXPECT_FALSE(snapshot(nullptr, "/tmp/none.png"));
}

namespace {
// Draws a hint under the text, as a text view with a placeholder does.
class HintTextView : public TextView {
public:
    using TextView::TextView;
    // Paints red only while the text is empty, inset 5 points left and right and 8 top and bottom.
    // For the 200 by 100 view used below that is (5, 8, 190, 84): it covers the centre (100, 50)
    // but not the corner (2, 2).
    void draw(QPainter& p, const Rect& r) override
    {
        if (text().isEmpty())
            p.fillRect(QRectF(5, 8, r.width - 10, r.height - 16), Qt::red);
    }
};
}  // namespace

TEST(TextViewDrawing, OwnDrawingShowsBehindTheText)
{
    HintTextView tv(Rect(0, 0, 200, 100));
    // The view is in no window, so only renderImage's own drawing produces the image.
    QImage img = renderImage(&tv);
    EXPECT_EQ(QColor(img.pixel(100, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(2, 2)), QColor(Qt::white));  // the default white background
    tv.setText("有字");
    img = renderImage(&tv);
    // Once there is text the override paints nothing, so the centre must now show something other
    // than the red hint.
    EXPECT_NE(QColor(img.pixel(100, 50)), QColor(Qt::red));
}
