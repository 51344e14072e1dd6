/*
 * Checks vCard parsing, the address book's permission flow, QR making and reading, and the capture
 * device. Most work goes through shared singletons. The address book and capture device are set up
 * from JSON objects, and each test that does this ends by configuring them with an empty object.
 * The address book test hands the permission callback to a condition variable, so the test thread
 * can wait for an answer that arrives on another thread. The capture device is configured before a
 * session pulls frames, and the session counts itself as running until it is destroyed.
 */
#include "platform/media/CaptureDevice.h"
#include "platform/media/Contacts.h"
#include "platform/media/QRCode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(VCardTest, ReadsNamesAndNumbers)
{
    // Mixes CRLF and LF endings, a TEL folded over lines that start with a space or a tab, a card
    // with only a number, a card with an escaped comma and no number, and a TEL line outside any
    // BEGIN/END pair.
    const QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\nN:张;三;;;\r\nTEL;TYPE=CELL:+86 138-0000-0000\r\n"
                            "TEL:010 1234\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\nN:Smith;Anna\nTEL:139\n 0000\n\t0001\nEND:VCARD\n"
                            "BEGIN:VCARD\nTEL:13900000009\nEND:VCARD\n"
                            "BEGIN:VCARD\nFN:No\\, Number\nEND:VCARD\n"
                            "TEL:outside a card\n";
    const auto people = pf::AddressBook::parseVCards(text);
    // The stray TEL after the last END:VCARD must not become a fifth person.
    ASSERT_EQ(people.size(), 4u);
    struct Row {
        QString fn, first, last;
        QStringList tels;
    };
    // N is split as last;first, so "Smith;Anna" gives last Smith and first Anna. The folded "139",
    // " 0000", "\t0001" lose their leading whitespace and join as 13900000001. "No\, Number" is
    // unescaped to "No, Number".
    const Row rows[] = {
        {"张三", "三", "张", {"+86 138-0000-0000", "010 1234"}},
        {"", "Anna", "Smith", {"13900000001"}},  // folded over two lines
        {"", "", "", {"13900000009"}},
        {"No, Number", "", "", {}},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(people[i].compositeName, rows[i].fn);
        EXPECT_EQ(people[i].firstName, rows[i].first);
        EXPECT_EQ(people[i].lastName, rows[i].last);
        EXPECT_EQ(people[i].phoneNumbers, rows[i].tels);
    }
}

// Asks the shared book for access and waits up to five seconds. The callback stores its results
// and sets done under the mutex, so the predicate wait also sees an answer that came before the
// wait began. Returns false on timeout.
bool askAndWait(bool* granted, std::thread::id* thread)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    pf::AddressBook::shared().requestAccess([&](bool g) {
        std::lock_guard lock(m);
        *granted = g;
        *thread = std::this_thread::get_id();
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
}

TEST(AddressBookTest, PermissionAnswersOnAnotherThreadAndGuardsThePeople)
{
    // A one-card file that every row points the book at, so a granted row must see exactly one
    // person.
    QTemporaryDir dir;
    QFile f(dir.filePath("c.vcf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCARD\nFN:A\nTEL:1\nEND:VCARD\n");
    f.close();
    struct Row {
        const char* status;
        const char* answer;
        bool granted;
        pf::ContactsAuthorization after;
    };
    // The answer is only consulted for notDetermined. A decided status wins, so "authorized" with
    // a denied answer still grants, and "restricted" or "denied" ignore a granted answer.
    const Row rows[] = {
        {"authorized", "denied", true, pf::ContactsAuthorization::Authorized},
        {"notDetermined", "granted", true, pf::ContactsAuthorization::Authorized},
        {"notDetermined", "denied", false, pf::ContactsAuthorization::Denied},
        {"restricted", "granted", false, pf::ContactsAuthorization::Restricted},
        {"denied", "granted", false, pf::ContactsAuthorization::Denied},
    };
    auto& book = pf::AddressBook::shared();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        book.configure(QJsonObject{{"authorization", r.status}, {"answer", r.answer}, {"file", f.fileName()}});
        // Starts opposite to the expected value, so a callback that never writes cannot pass by
        // chance.
        bool granted = !r.granted;
        std::thread::id thread;
        ASSERT_TRUE(askAndWait(&granted, &thread));
        EXPECT_EQ(granted, r.granted);
        // The answer must come on a thread other than the test's.
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(book.authorizationStatus(), r.after);
        // People are readable only while access is granted.
        EXPECT_EQ(book.people().size(), r.granted ? 1u : 0u);
    }
    book.configure({});
}

TEST(QRCodeTest, MadeCodeIsSharpAndReadsBack)
{
    const QByteArray text = "http://127.0.0.1:18080/index.php?app=wap&mod=Profile&act=index&uid=10000001";
    // Asks for a code at most 200 pixels wide; the checks below accept widths from 190 to 200.
    const QImage code = pf::qr::make(text, 200);
    ASSERT_FALSE(code.isNull());
    EXPECT_LE(code.width(), 200);
    EXPECT_GE(code.width(), 190);
    // Gathers every grey level. Only pure black and pure white may appear, so the code has no
    // blended edges.
    QSet<int> greys;
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            greys.insert(qGray(code.pixel(x, y)));
    EXPECT_EQ(greys, (QSet<int>{0, 255}));
    const auto found = pf::qr::read(code);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, QString::fromUtf8(text));
    EXPECT_EQ(found[0].corners.size(), 4);
    // Empty text makes no code, just a null image.
    EXPECT_TRUE(pf::qr::make("", 200).isNull());
}

TEST(QRCodeTest, ReadsEveryCodeOfAPictureAndNoneFromAPlainOne)
{
    // Two codes on a white canvas. The left one spans x 20 to 220 and the right one starts at 360,
    // so the reader must find both and place each by its corners.
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawImage(20, 50, pf::qr::make("left 中文", 200));
    p.drawImage(360, 50, pf::qr::make("right", 200));
    p.end();
    const auto found = pf::qr::read(picture);
    ASSERT_EQ(found.size(), 2u);
    QSet<QString> texts{found[0].text, found[1].text};
    EXPECT_EQ(texts, (QSet<QString>{"left 中文", "right"}));
    for (const auto& f : found)
        EXPECT_EQ(f.corners.boundingRect().left() < 300, f.text.startsWith("left"));
    QImage plain(100, 100, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    // Both a flat grey picture and a null image give no codes.
    EXPECT_TRUE(pf::qr::read(plain).empty());
    EXPECT_TRUE(pf::qr::read(QImage()).empty());
}

TEST(CaptureDeviceTest, OpensOnlyWhenAllowedAndFeedsFramesInTurn)
{
    auto& cam = pf::CaptureDevice::shared();
    struct Row {
        QJsonObject config;
        bool opens;
    };
    // The device opens only when it is available and authorized and "open" is not set to false.
    // Each refusal must fill the error text, and each success must leave it empty.
    const Row rows[] = {
        {{{"available", true}, {"authorization", "authorized"}}, true},
        {{{"available", true}, {"authorization", "authorized"}, {"open", false}}, false},
        {{{"available", false}, {"authorization", "authorized"}}, false},
        {{{"available", true}, {"authorization", "denied"}}, false},
    };
    for (const Row& r : rows) {
        cam.configure(r.config);
        QString error;
        EXPECT_EQ(cam.open(&error), r.opens);
        EXPECT_EQ(error.isEmpty(), r.opens);
    }
    QImage a(10, 10, QImage::Format_RGB32), b(20, 20, QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    // Frames are handed out in turn and wrap around: a, b, then a again.
    cam.setFrames({a, b});
    {
        // The session gives no frame before startRunning. It counts as running until it is
        // destroyed at the end of this block.
        pf::CaptureSession s;
        EXPECT_TRUE(s.currentFrame().isNull());
        s.startRunning();
        EXPECT_EQ(pf::CaptureSession::runningCount(), 1);
        EXPECT_EQ(s.currentFrame().size(), a.size());
        EXPECT_EQ(s.currentFrame().size(), b.size());
        EXPECT_EQ(s.currentFrame().size(), a.size());
    }
    EXPECT_EQ(pf::CaptureSession::runningCount(), 0);
    cam.configure({});
}

}  // namespace
