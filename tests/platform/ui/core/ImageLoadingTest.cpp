#include "platform/media/ImageLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ui;
using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

namespace {

QByteArray png(int w, int h, Qt::GlobalColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

class ImageLoadingTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server.start());
        loader().cancelAll();
        loader().clearMemory();
        loader().setDiskDirectory(cacheDir.path());
        server.setPathReply("/a.png", StubReply::raw(png(30, 20, Qt::red), "image/png"));
        server.setPathReply("/slow.png", StubReply::raw(png(4, 4, Qt::blue), "image/png").withDelay(3000));
        server.setPathReply("/bad.png", StubReply::raw("not a picture", "image/png"));
        server.setPathReply("/missing.png", StubReply::raw("", "text/html", 404));
    }
    void TearDown() override {
        loader().cancelAll();
        loader().clearMemory();
        loader().setDiskDirectory({});
        server.stop();
        uitest::ScreenTest::TearDown();
    }
    static pf::ImageLoader& loader() { return pf::ImageLoader::shared(); }
    QUrl url(const QString& path) const { return QUrl(server.baseUrl() + path.mid(1)); }

    FakeApiServer server;
    QTemporaryDir cacheDir;
};

} // namespace

TEST_F(ImageLoadingTest, PlaceholderFirstThenPictureThenCachedWithoutRequests) {
    const Image placeholder = Image::fromColor(Color::grayColor(), {5, 5});
    ImageView v(Rect(0, 0, 30, 20));
    int calls = 0;
    QString error = "unset";
    v.setImageWithURL(url("/a.png"), placeholder, [&](const Image&, const QString& e, const QUrl&) {
        ++calls;
        error = e;
    });
    EXPECT_TRUE(v.image() == placeholder);
    ASSERT_TRUE(uitest::waitFor([&] { return calls == 1; }));
    EXPECT_EQ(error, "");
    EXPECT_EQ(v.image().size(), Size(30, 20));
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 1u);
    EXPECT_EQ(v.imageURL(), url("/a.png"));

    // Memory hit: shown at once, no request.
    ImageView w;
    w.setImageWithURL(url("/a.png"), placeholder);
    EXPECT_EQ(w.image().size(), Size(30, 20));
    // After a memory warning the disk cache serves it, still without a request.
    loader().clearMemory();
    EXPECT_EQ(loader().memoryCount(), 0);
    ImageView x;
    x.setImageWithURL(url("/a.png"));
    EXPECT_EQ(x.image().size(), Size(30, 20));
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 1u);
    EXPECT_GT(loader().diskSize(), 0);
    // Disk file names come from a digest of the address, inside the cache folder.
    EXPECT_TRUE(loader().diskPathFor(url("/a.png")).startsWith(cacheDir.path() + "/"));
    EXPECT_FALSE(loader().diskPathFor(QUrl("http://h/../../x")).contains(".."));
}

TEST_F(ImageLoadingTest, FailuresKeepThePlaceholderAndReportAnError) {
    const Image placeholder = Image::fromColor(Color::grayColor(), {5, 5});
    for (const char* path : {"/bad.png", "/missing.png"}) {
        ImageView v;
        QString error;
        bool done = false;
        v.setImageWithURL(url(path), placeholder, [&](const Image& img, const QString& e, const QUrl&) {
            error = e;
            done = img.isNull();
        });
        ASSERT_TRUE(uitest::waitFor([&] { return !error.isEmpty(); })) << path;
        EXPECT_TRUE(done) << path;
        EXPECT_TRUE(v.image() == placeholder) << path;
    }
    // An address that is no web address fails at once.
    ImageView v;
    QString error;
    v.setImageWithURL(QUrl("file:///etc/hosts"), placeholder, [&](const Image&, const QString& e, const QUrl&) { error = e; });
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ImageLoadingTest, CancelAllStopsDownloadsAndCompletionsNeverRun) {
    ImageView v;
    bool called = false;
    v.setImageWithURL(url("/slow.png"), {}, [&](const Image&, const QString&, const QUrl&) { called = true; });
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsForPath("/slow.png").size() == 1; }));
    EXPECT_EQ(loader().runningDownloads(), 1);
    loader().cancelAll();
    EXPECT_EQ(loader().runningDownloads(), 0);
    uitest::settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(v.image().isNull());
}

TEST_F(ImageLoadingTest, ReplacingTheAddressDropsTheOldLoad) {
    ImageView v;
    QList<QUrl> done;
    v.setImageWithURL(url("/slow.png"), {}, [&](const Image&, const QString&, const QUrl& u) { done << u; });
    v.setImageWithURL(url("/a.png"), {}, [&](const Image&, const QString&, const QUrl& u) { done << u; });
    ASSERT_TRUE(uitest::waitFor([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done, QList<QUrl>({url("/a.png")}));
    EXPECT_EQ(loader().runningDownloads(), 0);  // nobody waits for the slow one any more
}

TEST_F(ImageLoadingTest, ButtonsLoadPicturesPerState) {
    Button b;
    b.setImageWithURL(url("/a.png"), ControlStateSelected, Image::fromColor(Color::grayColor(), {2, 2}));
    EXPECT_EQ(b.image(ControlStateSelected).size(), Size(2, 2));
    ASSERT_TRUE(uitest::waitFor([&] { return b.image(ControlStateSelected).size() == Size(30, 20); }));
    EXPECT_TRUE(b.image(ControlStateNormal).isNull());
}
