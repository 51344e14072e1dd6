/*
 * Tests the shared image loader and the views that show pictures from an address, against a fake
 * HTTP server and a per-test temporary disk cache. The loader is one shared object, so the fixture
 * cancels its loads, empties its memory and points its disk at a fresh temporary folder before
 * each test, then undoes all of that afterwards. Tests load through ImageView, Button or the
 * loader itself. They then poll with waitFor and check which requests the server saw, what sits in
 * memory or on disk, and which completions ran with what error.
 */
#include "platform/foundation/Clock.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/support/CutReplyServer.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ui;
using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

namespace {

// Fills a w×h ARGB image with one colour and encodes it into a QByteArray through an in-memory
// QBuffer. For example, png(30, 20, Qt::red) gives the body served for /a.png, which decodes back
// to a 30×20 picture.
QByteArray encoded(int w, int h, Qt::GlobalColor c, const char* format)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QByteArray png(int w, int h, Qt::GlobalColor c) { return encoded(w, h, c, "PNG"); }

class ImageLoadingTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        // An ASSERT in SetUp stops the test before any loader state is touched if the server
        // cannot start.
        ASSERT_TRUE(server.start());
        // Loads and cached pictures left by an earlier test are dropped first. The disk folder is
        // then this test's own, so every disk hit comes from this test.
        loader().cancelAll();
        loader().clearMemory();
        loader().setDiskDirectory(cacheDir.path());
        server.setPathReply("/a.png", StubReply::raw(png(30, 20, Qt::red), "image/png"));
        // The 3000 ms delay keeps this request open long enough for the cancel and replace tests
        // to act while it is still running.
        server.setPathReply("/slow.png", StubReply::raw(png(4, 4, Qt::blue), "image/png").withDelay(3000));
        // The content type claims PNG but the body cannot decode, which drives the decode-failure
        // path.
        server.setPathReply("/bad.png", StubReply::raw("not a picture", "image/png"));
        // An empty 404 reply drives the HTTP-failure path.
        server.setPathReply("/missing.png", StubReply::raw("", "text/html", 404));
    }
    void TearDown() override
    {
        loader().cancelAll();
        loader().clearMemory();
        // This runs before the fixture's members are destroyed, so the loader leaves cacheDir
        // before QTemporaryDir removes that folder.
        loader().setDiskDirectory({});
        server.stop();
        uitest::ScreenTest::TearDown();
    }
    static pf::ImageLoader& loader() { return pf::ImageLoader::shared(); }
    // mid(1) drops the leading '/' before appending to baseUrl(), so "/a.png" becomes baseUrl() +
    // "a.png".
    QUrl url(const QString& path) const { return QUrl(server.baseUrl() + path.mid(1)); }

    FakeApiServer server;
    QTemporaryDir cacheDir;
};

}  // namespace

TEST_F(ImageLoadingTest, PlaceholderFirstThenPictureThenCachedWithoutRequests)
{
    const Image placeholder = Image::fromColor(Color::grayColor(), {5, 5});
    ImageView v(Rect(0, 0, 30, 20));
    int calls = 0;
    QString error = "unset";
    v.setImageWithURL(url("/a.png"), placeholder, [&](const Image&, const QString& e, const QUrl&) {
        ++calls;
        error = e;
    });
    // The placeholder is in place as soon as setImageWithURL returns, before any reply arrives.
    EXPECT_TRUE(v.image() == placeholder);
    ASSERT_TRUE(uitest::waitFor([&] { return calls == 1; }));
    EXPECT_EQ(error, "");
    EXPECT_EQ(v.image().size(), Size(30, 20));
    // Exactly one request so far; every later bind of this address in the test must leave this
    // count at 1.
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 1u);
    EXPECT_EQ(v.imageURL(), url("/a.png"));

    // Memory hit: shown at once, no request.
    ImageView w;
    w.setImageWithURL(url("/a.png"), placeholder);
    EXPECT_EQ(w.image().size(), Size(30, 20));
    // The same address as text (as replies give it), bound twice: the picture at once.
    for (int i = 0; i < 2; ++i) {
        ImageView t;
        // The string overload is given the textual form, and imageURL() still compares equal to
        // the QUrl form.
        t.setImageWithURL(url("/a.png").toString(), placeholder);
        EXPECT_EQ(t.image().size(), Size(30, 20));
        EXPECT_EQ(t.imageURL(), url("/a.png"));
    }
    // After a memory warning the disk cache serves it, still without a request (read
    // off the layout path: the placeholder shows until then).
    loader().clearMemory();
    EXPECT_EQ(loader().memoryCount(), 0);
    ImageView x;
    x.setImageWithURL(url("/a.png"), placeholder);
    // A disk hit does not finish inside setImageWithURL, so the placeholder still shows right
    // after the call.
    EXPECT_TRUE(x.image() == placeholder);
    ASSERT_TRUE(uitest::waitFor([&] { return x.image().size() == Size(30, 20); }));
    // The picture came back from disk, so the server still saw only the first request.
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 1u);
    EXPECT_GT(loader().diskSize(), 0);
    // Disk file names come from a digest of the address, inside the cache folder.
    EXPECT_TRUE(loader().diskPathFor(url("/a.png")).startsWith(cacheDir.path() + "/"));
    // An address with ".." segments still maps to a file name without "..", so it cannot climb out
    // of the cache folder.
    EXPECT_FALSE(loader().diskPathFor(QUrl("http://h/../../x")).contains(".."));
}

TEST_F(ImageLoadingTest, FailuresKeepThePlaceholderAndReportAnError)
{
    const Image placeholder = Image::fromColor(Color::grayColor(), {5, 5});
    for (const char* path : {"/bad.png", "/missing.png"}) {
        ImageView v;
        QString error;
        bool done = false;
        v.setImageWithURL(url(path), placeholder, [&](const Image& img, const QString& e, const QUrl&) {
            error = e;
            // done records that a failed load hands the completion a null image alongside its
            // error text.
            done = img.isNull();
        });
        // The loop ends once the completion has reported a non-empty error; the path is streamed
        // into the message if it never does.
        ASSERT_TRUE(uitest::waitFor([&] { return !error.isEmpty(); })) << path;
        EXPECT_TRUE(done) << path;
        EXPECT_TRUE(v.image() == placeholder) << path;
    }
    // An address that is no web address fails at once.
    ImageView v;
    QString error;
    // No waitFor follows: a file: address must fail and call the completion before setImageWithURL
    // returns.
    v.setImageWithURL(QUrl("file:///etc/hosts"), placeholder,
                      [&](const Image&, const QString& e, const QUrl&) { error = e; });
    EXPECT_FALSE(error.isEmpty());
}

// What keeps a long feed of pictures bounded: each row is one rule of the loader.
TEST_F(ImageLoadingTest, FailuresAreRememberedAndDownloadsCapped)
{
    // The fake clock lets advance() jump past the failure memory at once instead of waiting it
    // out.
    pf::ScopedFakeClock clock;
    server.setPathReply("/huge.png",
                        StubReply::raw(QByteArray(int(pf::ImageLoader::kMaxDownloadBytes) + 4096, 'x'), "image/png"));
    const struct {
        const char* path;
        const char* error;  // empty: any error text
    } cases[] = {
        {"/missing.png", ""},
        {"/bad.png", "not a picture"},
        {"/huge.png", "picture too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QString first, again;
        loader().load(url(c.path), [&](const QImage&, const QString& e, pf::ImageCacheType) { first = e; });
        ASSERT_TRUE(uitest::waitFor([&] { return !first.isEmpty(); }));
        // An empty expected text skips the exact match, because a 404 may be reported with any
        // wording.
        if (*c.error) {
            EXPECT_EQ(first, c.error);
        }
        // Bound again at once: the same failure, no second request.
        EXPECT_EQ(loader().load(url(c.path), [&](const QImage&, const QString& e, pf::ImageCacheType) { again = e; }),
                  0u);
        EXPECT_EQ(again, first);
        EXPECT_EQ(server.requestsForPath(c.path).size(), 1u);
        // A while later the address is tried again.
        clock->advance(pf::ImageLoader::kFailureMemoryMs);
        again.clear();
        loader().load(url(c.path), [&](const QImage&, const QString& e, pf::ImageCacheType) { again = e; });
        ASSERT_TRUE(uitest::waitFor([&] { return !again.isEmpty(); }));
        EXPECT_EQ(server.requestsForPath(c.path).size(), 2u);
    }
}

// A picture whose connection closed short of its declared length is neither shown nor
// kept, though what came of it would decode: many loads, a few at once.
TEST_F(ImageLoadingTest, APictureCutShortIsNeitherShownNorKept)
{
    const QByteArray jpeg = encoded(40, 30, Qt::darkGreen, "JPEG");
    // The JPEG missing only its last byte still decodes, so any rejection below must come from the
    // cut reply, not from a failed decode.
    ASSERT_FALSE(QImage::fromData(jpeg.chopped(1)).isNull()) << "the bytes that come decode";
    constexpr int kLoads = 120;
    constexpr int kAtOnce = 4;
    for (int i = 0; i < kLoads; ++i)
        server.setPathReply(QString("/cut-%1.jpg").arg(i),
                            StubReply::lengthCut(jpeg, "image/jpeg", i % 2 == 0 ? jpeg.size() - 1 : jpeg.size() / 2));
    int shown = 0;
    // Loads run in batches of kAtOnce and stop after the first batch that showed anything. shown
    // counts completions that gave an image or an empty error, meaning the load was taken as a
    // success.
    for (int first = 0; first < kLoads && shown == 0; first += kAtOnce) {
        int ended = 0;
        for (int i = first; i < first + kAtOnce; ++i) {
            loader().load(url(QString("/cut-%1.jpg").arg(i)),
                          [&](const QImage& image, const QString& error, pf::ImageCacheType) {
                              ++ended;
                              if (!image.isNull() || error.isEmpty())
                                  ++shown;
                          });
        }
        // The 60 s limit leaves room for batches whose replies end only when their connections
        // close.
        ASSERT_TRUE(uitest::waitFor([&] { return ended == kAtOnce; }, 60000)) << "load " << first;
        for (int i = first; i < first + kAtOnce; ++i) {
            const QUrl address = url(QString("/cut-%1.jpg").arg(i));
            // A cut load must leave no entry in memory and no file on disk for its address.
            EXPECT_TRUE(loader().cachedImage(address).isNull()) << i;
            EXPECT_FALSE(QFile::exists(loader().diskPathFor(address))) << i;
        }
    }
    EXPECT_EQ(shown, 0);
    // Whole, the same bytes are shown and kept.
    server.setPathReply("/whole.jpg", StubReply::raw(jpeg, "image/jpeg"));
    QString error = "unset";
    bool done = false;
    loader().load(url("/whole.jpg"), [&](const QImage&, const QString& e, pf::ImageCacheType) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(uitest::waitFor([&] { return done; }));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(QFile::exists(loader().diskPathFor(url("/whole.jpg"))));
}

// A picture whose body its framing did not end is neither shown nor kept, though its
// bytes decode (the lower part grey): every cut of the shared table, a thousand loads,
// four at once, beside busy loops, from a server that writes exact bytes and closes
// cleanly. Framed whole, the same bytes are shown and kept.
TEST_F(ImageLoadingTest, APictureCutShortOfItsFramingIsNeitherShownNorKept)
{
    // The per-pixel pattern gives the JPEG detail across its whole area, so a prefix of its bytes
    // is a partial picture and not a blank.
    QImage noise(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 53) % 256));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    noise.save(&buf, "JPEG");
    // Seven eighths of the bytes already decode, which is what the test guards against showing.
    ASSERT_FALSE(QImage::fromData(jpeg.left(jpeg.size() * 7 / 8)).isNull()) << "the bytes that come decode";
    const auto rows = farmlink::test::repliesCutShort(jpeg, "image/jpeg");
    const int kRows = int(rows.size());
    constexpr int kLoads = 1000;
    constexpr int kAtOnce = 4;
    farmlink::test::CutReplyServer cutServer;
    ASSERT_TRUE(cutServer.start());
    // Row r is served under /cut/<r>/. Each load appends its own index, so every load uses a fresh
    // address.
    for (int r = 0; r < kRows; ++r)
        cutServer.setReply(QString("/cut/%1/").arg(r), rows[size_t(r)].bytes);
    std::vector<int> shown(size_t(kRows), 0);
    {
        farmlink::test::BusyLoops busy;
        for (int first = 0; first < kLoads; first += kAtOnce) {
            int ended = 0;
            for (int i = first; i < first + kAtOnce; ++i) {
                // Loads cycle through the rows: with load index i, row i % kRows.
                const int row = i % kRows;
                loader().load(cutServer.url(QString("/cut/%1/%2.jpg").arg(row).arg(i)),
                              [&, row](const QImage& image, const QString& error, pf::ImageCacheType) {
                                  ++ended;
                                  if (!image.isNull() || error.isEmpty())
                                      ++shown[size_t(row)];
                              });
            }
            ASSERT_TRUE(uitest::waitFor([&] { return ended == kAtOnce; }, 60000)) << "load " << first;
            for (int i = first; i < first + kAtOnce; ++i) {
                SCOPED_TRACE(rows[size_t(i % kRows)].name);
                const QUrl address = cutServer.url(QString("/cut/%1/%2.jpg").arg(i % kRows).arg(i));
                EXPECT_TRUE(loader().cachedImage(address).isNull()) << i;
                EXPECT_FALSE(QFile::exists(loader().diskPathFor(address))) << i;
            }
        }
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(shown[size_t(r)], 0) << rows[size_t(r)].name;
    // Every cut reply was actually served, so no row passed only because its request was never
    // made.
    EXPECT_EQ(cutServer.served(), kLoads) << "every cut reply was served";
    // The same bytes in every whole framing must load without error and be written to disk.
    const auto wholeRows = farmlink::test::repliesWhole(jpeg, "image/jpeg");
    for (size_t w = 0; w < wholeRows.size(); ++w) {
        const auto& whole = wholeRows[w];
        SCOPED_TRACE(whole.name);
        const QString path = QString("/whole/%1.jpg").arg(w);
        cutServer.setReply(path, whole.bytes);
        QString error = "unset";
        bool done = false;
        loader().load(cutServer.url(path), [&](const QImage&, const QString& e, pf::ImageCacheType) {
            error = e;
            done = true;
        });
        ASSERT_TRUE(uitest::waitFor([&] { return done; }, 60000));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(QFile::exists(loader().diskPathFor(cutServer.url(path))));
    }
}

TEST_F(ImageLoadingTest, MemoryKeepsPicturesUpToItsBudget)
{
    // 1024 × 1024 pixels × 4 bytes each is 4 MB per decoded picture.
    QImage big(1024, 1024, QImage::Format_ARGB32);  // 4 MB decoded
    big.fill(Qt::green);
    // n pictures cost twice the memory budget, so storing them all must evict some.
    const int n = int(2 * pf::ImageLoader::kMemoryCostBytes / big.sizeInBytes());
    for (int i = 0; i < n; ++i)
        loader().storeImage(big, "x", QUrl(QStringLiteral("http://h/%1.png").arg(i)));
    EXPECT_LE(loader().memoryCost(), pf::ImageLoader::kMemoryCostBytes);
    EXPECT_LT(loader().memoryCount(), n);
    EXPECT_GT(loader().memoryCount(), 0);
    // The most recent stays; an old one comes back from the disk (here: its bytes are
    // no picture, so it reads as absent and would be fetched again).
    EXPECT_FALSE(loader().cachedImage(QUrl(QStringLiteral("http://h/%1.png").arg(n - 1))).isNull());
    // The first stored picture was evicted, and its disk bytes do not decode, so it reads as
    // absent.
    EXPECT_TRUE(loader().cachedImage(QUrl("http://h/0.png")).isNull());
}

TEST_F(ImageLoadingTest, ACachedFileThatWentAwayIsFetchedAgain)
{
    ImageView v;
    bool done = false;
    v.setImageWithURL(url("/a.png"), {}, [&](const Image&, const QString&, const QUrl&) { done = true; });
    ASSERT_TRUE(uitest::waitFor([&] { return done; }));
    // The file goes away behind the loader's back: the next load downloads it again.
    loader().clearMemory();
    // Deleting the file directly leaves the loader's own disk bookkeeping unchanged.
    ASSERT_TRUE(QFile::remove(loader().diskPathFor(url("/a.png"))));
    ImageView w;
    done = false;
    w.setImageWithURL(url("/a.png"), {}, [&](const Image&, const QString&, const QUrl&) { done = true; });
    ASSERT_TRUE(uitest::waitFor([&] { return done; }));
    EXPECT_EQ(w.image().size(), Size(30, 20));
    // A second request shows that the missing file sent the load back to the network.
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 2u);
}

// A row bound for a picture on disk does not read or decode it while the table lays out.
TEST_F(ImageLoadingTest, DiskHitsCompleteLaterAndCanBeCancelled)
{
    bool fetched = false;
    // This first load downloads /a.png and writes it to disk; clearing memory afterwards leaves
    // disk as the only copy.
    loader().load(url("/a.png"), [&](const QImage&, const QString&, pf::ImageCacheType) { fetched = true; });
    ASSERT_TRUE(uitest::waitFor([&] { return fetched; }));
    loader().clearMemory();

    struct Done {
        int calls = 0;
        QSize size;
        pf::ImageCacheType from = pf::ImageCacheType::None;
    } first, second, cancelled;
    // The returned completion holds d by reference, so every Done must outlive the loads that
    // write into it.
    auto into = [](Done& d) {
        return [&d](const QImage& img, const QString&, pf::ImageCacheType from) {
            ++d.calls;
            d.size = img.size();
            d.from = from;
        };
    };
    // A disk hit returns a non-zero id, unlike a remembered failure, because it completes later.
    EXPECT_NE(loader().load(url("/a.png"), into(first)), 0u);
    EXPECT_NE(loader().load(url("/a.png"), into(second)), 0u);
    // The third load is cancelled by its id before the disk read finishes.
    loader().cancel(loader().load(url("/a.png"), into(cancelled)));
    EXPECT_EQ(first.calls + second.calls, 0);   // nothing inside load()
    // All three loads of the same address share one running read.
    EXPECT_EQ(loader().runningDownloads(), 1);  // one read for the three
    ASSERT_TRUE(uitest::waitFor([&] { return first.calls == 1 && second.calls == 1; }));
    for (const Done* d : {&first, &second}) {
        EXPECT_EQ(d->size, QSize(30, 20));
        // Both waiting loads get the full picture, reported as coming from Disk.
        EXPECT_EQ(d->from, pf::ImageCacheType::Disk);
    }
    // The shared read puts the picture into memory once.
    EXPECT_EQ(loader().memoryCount(), 1);
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 1u);

    // Cancelled while the file is read: the completion never runs.
    loader().clearMemory();
    Done dropped;
    loader().load(url("/a.png"), into(dropped));
    loader().cancelAll();
    // settle runs the event loop, so a completion that survived cancelAll would have run by now.
    uitest::settle();
    EXPECT_EQ(dropped.calls, 0);
    EXPECT_EQ(cancelled.calls, 0);

    // A spoilt file is fetched again.
    {
        // The cache file is truncated and overwritten with bytes that do not decode.
        QFile f(loader().diskPathFor(url("/a.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("spoilt");
    }
    loader().clearMemory();
    Done again;
    loader().load(url("/a.png"), into(again));
    ASSERT_TRUE(uitest::waitFor([&] { return again.calls == 1; }));
    EXPECT_EQ(again.size, QSize(30, 20));
    // The spoilt file is not served; the picture is downloaded again and reported with cache type
    // None.
    EXPECT_EQ(again.from, pf::ImageCacheType::None);
    EXPECT_EQ(server.requestsForPath("/a.png").size(), 2u);
}

TEST_F(ImageLoadingTest, CancelAllStopsDownloadsAndCompletionsNeverRun)
{
    ImageView v;
    bool called = false;
    v.setImageWithURL(url("/slow.png"), {}, [&](const Image&, const QString&, const QUrl&) { called = true; });
    // The test waits until the server has received the request, so the download is in flight when
    // it is cancelled.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsForPath("/slow.png").size() == 1; }));
    EXPECT_EQ(loader().runningDownloads(), 1);
    loader().cancelAll();
    // cancelAll drops the running download before it returns.
    EXPECT_EQ(loader().runningDownloads(), 0);
    uitest::settle();
    EXPECT_FALSE(called);
    // No placeholder was given, so the view stays empty once the load is dropped.
    EXPECT_TRUE(v.image().isNull());
}

TEST_F(ImageLoadingTest, ReplacingTheAddressDropsTheOldLoad)
{
    ImageView v;
    QList<QUrl> done;
    v.setImageWithURL(url("/slow.png"), {}, [&](const Image&, const QString&, const QUrl& u) { done << u; });
    // Binding a new address to the same view replaces the pending load of /slow.png.
    v.setImageWithURL(url("/a.png"), {}, [&](const Image&, const QString&, const QUrl& u) { done << u; });
    ASSERT_TRUE(uitest::waitFor([&] { return !done.isEmpty(); }));
    // Only the /a.png completion ran; the dropped load never reported.
    EXPECT_EQ(done, QList<QUrl>({url("/a.png")}));
    EXPECT_EQ(loader().runningDownloads(), 0);  // nobody waits for the slow one any more
}

TEST_F(ImageLoadingTest, ButtonsLoadPicturesPerState)
{
    Button b;
    // The placeholder and the loaded picture apply only to ControlStateSelected.
    b.setImageWithURL(url("/a.png"), ControlStateSelected, Image::fromColor(Color::grayColor(), {2, 2}));
    EXPECT_EQ(b.image(ControlStateSelected).size(), Size(2, 2));
    ASSERT_TRUE(uitest::waitFor([&] { return b.image(ControlStateSelected).size() == Size(30, 20); }));
    // The normal state was never given an image and stays null.
    EXPECT_TRUE(b.image(ControlStateNormal).isNull());
}
