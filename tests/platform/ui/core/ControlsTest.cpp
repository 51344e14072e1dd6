/*
 * Tests the Button control and named images. Per-state title, image, colour and background lookups
 * fall back when a state has no value of its own. Layout places the picture and title as a centred
 * pair that insets can move, and sizeToFit must cover both content and background. Touches go
 * through a shown window: actions run in order on touch-up inside, and a release is judged against
 * the view pressed. Named images load from an added resource directory at their scale and are null
 * for bad names.
 */
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ui;

namespace {
// Builds a one-colour image, so the tests can tell images apart with == by their colours alone.
Image solid(int w, int h, Qt::GlobalColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return Image(img);
}
}  // namespace

// Values set for a state win; missing ones fall back (Selected|Highlighted -> Selected -> Normal).
TEST(ButtonStates, PerStateValuesFallBack)
{
    Button b;
    const Image normal = solid(10, 10, Qt::red), highlighted = solid(10, 10, Qt::green),
                selected = solid(10, 10, Qt::blue), disabled = solid(10, 10, Qt::gray);
    b.setTitle("normal");
    b.setTitle("selected", ControlStateSelected);
    b.setImage(normal);
    b.setImage(highlighted, ControlStateHighlighted);
    b.setImage(selected, ControlStateSelected);
    b.setBackgroundImage(disabled, ControlStateDisabled);
    b.setTitleColor(Color::redColor(), ControlStateDisabled);

    struct Case {
        unsigned state;
        QString title;
        Image image;
        Color titleColor;
        bool background;
    };
    // Highlighted has no title, so it falls back to Normal's. Selected|Highlighted falls back to
    // Selected's image rather than Highlighted's. Disabled has only its own background and title
    // colour, and takes its title and image from Normal.
    const Case cases[] = {
        {ControlStateNormal, "normal", normal, Color::whiteColor(), false},
        {ControlStateHighlighted, "normal", highlighted, Color::whiteColor(), false},
        {ControlStateSelected, "selected", selected, Color::whiteColor(), false},
        {ControlStateSelected | ControlStateHighlighted, "selected", selected, Color::whiteColor(), false},
        {ControlStateDisabled, "normal", normal, Color::redColor(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b.title(c.state), c.title) << c.state;
        EXPECT_TRUE(b.image(c.state) == c.image) << c.state;
        EXPECT_EQ(b.titleColor(c.state), c.titleColor) << c.state;
        EXPECT_EQ(!b.backgroundImage(c.state).isNull(), c.background) << c.state;
    }
    // The current values follow the control's state.
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "selected");
    EXPECT_EQ(b.titleLabel()->text(), "selected");
    EXPECT_TRUE(b.imageView()->image() == selected);
    b.setSelected(false);
    b.setEnabled(false);
    // Clearing the selection before disabling makes the state exactly Disabled, whose colour and
    // background were set above.
    EXPECT_EQ(b.state(), unsigned(ControlStateDisabled));
    EXPECT_FALSE(b.currentBackgroundImage().isNull());
    EXPECT_EQ(b.titleLabel()->textColor(), Color::redColor());
}

TEST(ButtonStates, SystemButtonsUseTheTint)
{
    Button b(ButtonType::System);
    b.setTitle("确定");
    // A system button takes its title colour from the tint and follows setTintColor; a custom
    // button stays white.
    EXPECT_EQ(b.currentTitleColor(), Color::systemTintColor());
    b.setTintColor(Color::orangeColor());
    EXPECT_EQ(b.currentTitleColor(), Color::orangeColor());
    Button custom;
    EXPECT_EQ(custom.currentTitleColor(), Color::whiteColor());
}

TEST(ButtonLayout, PictureAndTitleCentredAsAPairAndInsetsMoveThem)
{
    Button b(Rect(0, 0, 200, 60));
    b.setImage(solid(20, 10, Qt::red));
    b.setTitle("Title");
    b.titleLabel()->setFont(Font::systemFont(15));
    b.layoutIfNeeded();
    const Size t = b.titleLabel()->sizeThatFits({0, 0});
    // The 20-wide image and the title are centred together in the 200-wide button, so the image
    // starts at half the leftover width and the title directly after it; y 25 centres the 10-high
    // image in the 60-high button.
    const double x0 = (200 - 20 - t.width) / 2;
    EXPECT_DOUBLE_EQ(b.imageView()->x(), x0);
    EXPECT_EQ(b.imageView()->frame().y, 25);
    EXPECT_DOUBLE_EQ(b.titleLabel()->x(), x0 + 20);
    EXPECT_DOUBLE_EQ(b.titleLabel()->centerY(), 30);

    b.setTitleEdgeInsets({27, -30, 0, 0});
    b.setImageEdgeInsets({0, 10, 0, 0});
    b.layoutIfNeeded();
    // Each inset moves a piece by half the difference of its opposite sides. Title left -30 moves
    // it 15 to the left, title top 27 moves its centre down 13.5, and image left 10 moves it 5 to
    // the right.
    EXPECT_DOUBLE_EQ(b.titleLabel()->x(), x0 + 20 - 15);
    EXPECT_DOUBLE_EQ(b.titleLabel()->centerY(), 30 + 13.5);
    EXPECT_DOUBLE_EQ(b.imageView()->x(), x0 + 5);
}

// A subclass moves the standard layout's pieces after it ran.
TEST(ButtonLayout, SubclassAdjustsAfterStandardLayout)
{
    class ArrowButton : public Button {
    public:
        void layoutSubviews() override
        {
            // The standard layout runs first, then the override pins the title to the left and
            // puts the image 5 after the title's right edge.
            Button::layoutSubviews();
            titleLabel()->setX(0);
            imageView()->setX(titleLabel()->frame().maxX() + 5);
        }
    };
    ArrowButton b;
    b.setTitle("北京");
    b.setImage(solid(12, 8, Qt::white));
    b.sizeToFit();
    b.layoutIfNeeded();
    EXPECT_EQ(b.titleLabel()->x(), 0);
    EXPECT_DOUBLE_EQ(b.imageView()->x(), b.titleLabel()->frame().maxX() + 5);
    const double oldWidth = b.width();
    // A longer title must widen the button on sizeToFit, and the override must still place the
    // image after the new title.
    b.setTitle("乌鲁木齐市");
    b.sizeToFit();
    b.layoutIfNeeded();
    EXPECT_GT(b.width(), oldWidth);
    EXPECT_DOUBLE_EQ(b.imageView()->x(), b.titleLabel()->frame().maxX() + 5);
}

TEST(ButtonLayout, SizeToFitCoversContentAndBackground)
{
    Button b;
    b.setBackgroundImage(solid(80, 40, Qt::red));
    b.sizeToFit();
    EXPECT_EQ(b.size(), Size(80, 40));
    b.setImage(solid(100, 10, Qt::red));
    b.setContentEdgeInsets({2, 3, 4, 5});
    b.sizeToFit();
    // Width is the 100-wide image plus the left 3 and right 5 insets, giving 108. The 40-high
    // background beats 10 + 2 + 4, so the height stays 40.
    EXPECT_EQ(b.size(), Size(108, 40));
}

class ButtonTapTest : public uitest::ScreenTest { };

TEST_F(ButtonTapTest, TouchUpInsideRunsActionsInOrder)
{
    auto* b = new Button(Rect(100, 100, 80, 44));
    b->setTitle("登录");
    window()->addSubview(b);
    QStringList log;
    b->addTarget([&] { log << "first"; });
    b->addTarget([&](Control* sender) { log << (sender == b ? "second" : "wrong"); });
    // TouchDown fires on the press, so it logs before the touch-up actions, which run in the order
    // they were added.
    b->addTarget([&] { log << "down"; }, ControlEvent::TouchDown);
    EXPECT_TRUE(uitest::tapButton("登录"));
    EXPECT_EQ(log, QStringList({"down", "first", "second"}));
    // The highlight lasts only while the finger is down.
    EXPECT_FALSE(b->isHighlighted());

    // Disabled: the tap lands but nothing runs.
    log.clear();
    b->setEnabled(false);
    EXPECT_TRUE(uitest::tap(b));
    EXPECT_TRUE(log.isEmpty());
    b->setEnabled(true);

    // Hidden: the tap does not reach it.
    b->setHidden(true);
    // A hidden button is not hit, so tap reports that it was not reached.
    EXPECT_FALSE(uitest::tap(b));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ButtonTapTest, ReleasingOutsideIsNoTap)
{
    auto* b = new Button(Rect(100, 100, 80, 44));
    window()->addSubview(b);
    int inside = 0, outside = 0;
    b->addTarget([&] { ++inside; });
    b->addTarget([&] { ++outside; }, ControlEvent::TouchUpOutside);
    QWindow* w = window()->windowHandle();
    // Press inside the button's 100–180 by 100–144 frame, then drag and release well outside it.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(140, 120));
    EXPECT_TRUE(b->isHighlighted());
    QTest::mouseMove(w, QPoint(300, 400));
    EXPECT_FALSE(b->isHighlighted());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 400));
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 1);
}

// What a tap lands on is what was under the finger when it went down: a button that moves
// under a finger held still (itself, or the view holding it, as a list scrolls) takes
// the release as inside; a finger that slid off the place it pressed lets go outside.
TEST_F(ButtonTapTest, AButtonMovedUnderAStillFingerIsStillTheOnePressed)
{
    const struct {
        const char* what;
        bool moveHolder;  // the view holding the button moves, else the button itself
        double moveBy;    // upwards, between the press and the release
        QPoint release;
        bool inside;
    } rows[] = {
        {"nothing moves", false, 0, QPoint(140, 120), true},
        {"the button moves up past the finger", false, 100, QPoint(140, 120), true},
        {"its holder moves up past the finger", true, 100, QPoint(140, 120), true},
        {"moved a little, the finger still on it", true, 10, QPoint(140, 120), true},
        {"the finger slides off, nothing moves", false, 0, QPoint(300, 400), false},
        {"the button moves up, the finger slides off", true, 100, QPoint(300, 400), false},
        {"the finger follows the button, off the place pressed", false, 100, QPoint(140, 20), true},
    };
    // In the last row the button has moved up 100, so it spans y 0 to 44. A release at y 20 lands
    // on it, although far from where the press landed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto* holder = new View(Rect(0, 0, 375, 600));
        window()->addSubview(holder);
        auto* b = new Button(Rect(100, 100, 80, 44));
        holder->addSubview(b);
        int inside = 0, outside = 0;
        b->addTarget([&] { ++inside; });
        b->addTarget([&] { ++outside; }, ControlEvent::TouchUpOutside);
        QWindow* w = window()->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(140, 120));
        ASSERT_TRUE(b->isHighlighted());
        View* moved = row.moveHolder ? holder : b;
        Rect f = moved->frame();
        f.y -= row.moveBy;
        moved->setFrame(f);
        // settle applies the frame change before the release is judged.
        uitest::settle();
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, row.release);
        EXPECT_EQ(inside, row.inside ? 1 : 0);
        EXPECT_EQ(outside, row.inside ? 0 : 1);
        // Each row deletes the holder it added, so the next row starts with a new holder and
        // button.
        delete holder;
    }
}

TEST_F(ButtonTapTest, ActionMayDestroyTheButton)
{
    auto* b = new Button(Rect(0, 100, 80, 44));
    window()->addSubview(b);
    int runs = 0;
    b->addTarget([&] {
        ++runs;
        // deleteLater defers the deletion, so the second action still runs and runs reaches 2; the
        // button is gone only after settle.
        b->deleteLater();
    });
    b->addTarget([&] { ++runs; });
    EXPECT_TRUE(uitest::tap(b));
    EXPECT_EQ(runs, 2);
    uitest::settle();
    EXPECT_EQ(uitest::findSubviews<Button>(window()).size(), 0);
}

TEST(NamedImages, FoundByNameAndScaleMissingIsNull)
{
    QTemporaryDir dir;
    QImage px(40, 20, QImage::Format_ARGB32);
    px.fill(Qt::red);
    ASSERT_TRUE(px.save(dir.filePath("sample_icon@2x.png")));
    Image::addResourceDirectory(dir.path());
    const Image img = Image::named("sample_icon");
    ASSERT_FALSE(img.isNull());
    // A @2x file of 40 by 20 pixels reads as 20 by 10 points.
    EXPECT_EQ(img.size(), Size(20, 10));  // @2x: pixels / 2
    EXPECT_EQ(img.name(), "sample_icon");
    const Image tinted = img.tinted(Color::blueColor());
    EXPECT_EQ(tinted.size(), Size(20, 10));
    // The far corner pixel is checked, so a tint covering only the 20 by 10 quarter would fail.
    EXPECT_EQ(QColor(tinted.qimage().pixel(39, 19)), QColor(Qt::blue));  // every pixel, not a quarter

    // Missing, empty and path-like names all give a null image.
    for (const char* bad : {"no_such_picture", "", "../etc/passwd", "a/b"})
        EXPECT_TRUE(Image::named(bad).isNull()) << bad;
    ImageView v(Image::named("no_such_picture"));
    EXPECT_TRUE(v.image().isNull());
    Button b;
    b.setImage(Image::named("no_such_picture"));
    b.sizeToFit();
    b.layoutIfNeeded();
    // A button given a null image hides its image view rather than laying out an empty one.
    EXPECT_TRUE(b.imageView()->isHidden());
}
