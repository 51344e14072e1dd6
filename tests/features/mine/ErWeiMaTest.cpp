// The user's own QR code: the profile address on the company page host, sharp, with the
// mark on top of its middle.

#include "features/mine/ErWeiMaViewController.h"
#include "platform/media/QRCode.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/mine/MineFixture.h"

#include <QSet>

namespace minetest {
namespace {

using ErWeiMaTest = MineScreenTest;

// The fixture points only the main API and upload hosts at the fake server, so the company page
// host is set here by hand and must be put back afterwards.
TEST_F(ErWeiMaTest, TheCodeReadsBackAsTheProfileAddressInTwoGreys)
{
    const QString previous = pf::Config::shared().host(pf::Config::kCompanyPage);
    pf::Config::shared().setHost(pf::Config::kCompanyPage, "http://pages.example.test/");
    auto screen = pushed(std::make_shared<ErWeiMaViewController>());
    EXPECT_EQ(screen->title(), "二维码");
    auto* code = screen->QRimageView();
    auto* mark = screen->CenterImageView();
    // Expects a 200-point square centred on a 375-wide screen: x = (375 - 200) / 2 = 87.5, and y
    // is centred the same way on the view's actual height.
    EXPECT_EQ(code->frame(), ui::Rect((375 - 200) / 2.0, (screen->view()->height() - 200) / 2, 200, 200));
    EXPECT_EQ(mark->frame().width, 50);
    // The mark is 50 wide, so its centre is x + 25; this must equal the code's centre x + 100. The
    // same check is made vertically on the next line.
    EXPECT_EQ(mark->frame().x + 25, code->frame().x + 100);
    EXPECT_EQ(mark->frame().y + 25, code->frame().y + 100);
    const auto subviews = screen->view()->subviews();
    // A later subview is drawn above an earlier one, so the mark must have the higher index.
    EXPECT_GT(subviews.indexOf(mark), subviews.indexOf(code)) << "the mark lies on top";

    const QImage picture = code->image().qimage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 200);
    // Collects the grey level of every pixel. Only pure black and white may appear, so any
    // smoothing or tint from scaling fails the test.
    QSet<int> greys;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            greys.insert(qGray(picture.pixel(x, y)));
    EXPECT_EQ(greys, (QSet<int>{0, 255}));
    // The expected payload is the company page host with the profile path appended and the
    // fixture's uid 42 at the end.
    const QString address = "http://pages.example.test/index.php?app=wap&mod=Profile&act=index&uid=" + QString(kUid);
    const auto found = pf::qr::read(picture);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, address);

    // As a camera would see the screen, mark and all.
    const QString path = QStringLiteral(FARMLINK_SNAPSHOT_DIR "/my-qr-code.png");
    // Decodes a snapshot of the whole window, with the 50-point mark covering the middle of the
    // code, and expects the same address back.
    ASSERT_TRUE(ui::snapshot(window(), path));
    const auto seen = pf::qr::read(QImage(path));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, address);
    pf::Config::shared().setHost(pf::Config::kCompanyPage, previous);
}

}  // namespace
}  // namespace minetest
