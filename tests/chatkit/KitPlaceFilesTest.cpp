// The kit's map picture, map screen and file chooser.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "chatkit/ChatViewsKitPlace.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KitPlaceFilesTest = KitTest;

TEST(MapPictureTest, SamePlaceSamePictureOtherPlaceOtherPicture)
{
    const QImage a = ChatViewsKitMapPicture::draw(31.82, 117.23);
    // The picture is 816 by 480 pixels whatever the place, so pixel positions below can be fixed
    // numbers.
    EXPECT_EQ(a.size(), QSize(816, 480));
    // Drawing the same place twice must give identical images, pixel for pixel.
    EXPECT_EQ(a, ChatViewsKitMapPicture::draw(31.82, 117.23));
    const struct {
        const char* name;
        double lat, lon;
    } others[] = {
        {"a street away", 31.8215, 117.2317}, {"another town", 30.5, 114.3}, {"south of the equator", -12, -77}};
    // Each other place, even one only 0.0015 degrees of latitude away, must give a different
    // picture from the first.
    for (const auto& o : others)
        EXPECT_NE(a, ChatViewsKitMapPicture::draw(o.lat, o.lon)) << o.name;
    // The pin marks the middle.
    EXPECT_EQ(a.pixelColor(408, 240 - 480 / 30 * 3 / 2).red(), 230);
    // A zero third argument gives a null image instead of a picture, and callers can test for it
    // with isNull.
    EXPECT_TRUE(ChatViewsKitMapPicture::draw(1, 1, 0, 10).isNull());
}

TEST_F(KitPlaceFilesTest, MapScreenShowsThePlaceAndItsName)
{
    // The screen is built straight from the coordinates and the name, with no message behind it.
    auto screen = std::make_shared<ChatViewsKitMapScreen>(31.82, 117.23, QStringLiteral("合肥市蜀山区"));
    showNav(screen);
    EXPECT_FALSE(screen->mapView()->image().isNull());
    EXPECT_EQ(screen->nameLabel()->text(), "合肥市蜀山区");
    // The snapshot is taken of the whole window, with the navigation bar around the map.
    shoot(window(), "kit_map_screen");
}

TEST(FileSizeTextTest, Units)
{
    // Worked cases: 1536 / 1024 = 1.5 KB; 2 × 1048576 is exactly 2.0 MB; 1181116006 / 1073741824 ≈
    // 1.1 GB; and a negative size shows as 0 B.
    const std::pair<qint64, const char*> rows[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {2 * 1048576, "2.0 MB"}, {1181116006LL, "1.1 GB"}, {-5, "0 B"}};
    for (auto [bytes, text] : rows)
        EXPECT_EQ(ChatViewsKitFiles::sizeText(bytes), text) << bytes;
}

// Renders a listing as bare names, with a trailing slash on folders so the checks can tell folders
// from files.
QStringList names(const QList<ChatViewsKitFiles::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << QFileInfo(e.path).fileName() + (e.folder ? "/" : "");
    return out;
}

TEST_F(KitPlaceFilesTest, ChooserOffersTheUsersDocumentsAndNeverTheAppsOwnData)
{
    UserHome home;
    // The engine's store, its log and the settings, where the app keeps them.
    for (const QString& own :
         {pf::AppHome::documentsPath() + "/key/10000001/storage",
          pf::AppHome::documentsPath() + "/key/10000001/storage-wal", pf::AppHome::cachesPath() + "/Zuvonet/zv.log",
          pf::AppHome::preferencesPath() + "/farmlink.settings"})
        UserHome::write(own);
    // The dot-prefixed entries, including the one inside a dot folder, must not appear in the
    // listing checked below.
    const QString docs = home.path() + "/Documents";
    for (const char* rel : {"b.pdf", "MyFile/a.txt", ".hidden", ".cache/x", "报告.docx"})
        UserHome::write(docs + "/" + rel);
    // A link to the app's home among the user's files is not a way into it.
    ASSERT_TRUE(QFile::link(pf::AppHome::root(), docs + "/farmlink"));
    // Neither symbolic link may be listed, because each leads into the app's own data.
    ASSERT_TRUE(QFile::link(pf::AppHome::documentsPath() + "/key/10000001/storage", docs + "/storage"));

    QString chosen;
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([&](const QString& p) { chosen = p; });
    auto nav = showNav(std::make_shared<ui::ViewController>());
    nav->pushViewController(chooser, false);
    uitest::settle();
    EXPECT_EQ(chooser->folder(), docs);
    // Folders come first, then files by name; the hidden entries and both links are left out.
    EXPECT_EQ(names(chooser->entries()), (QStringList{"MyFile/", "b.pdf", "报告.docx"}));
    // With entries to show there is no empty label at all, not merely a hidden one.
    EXPECT_EQ(chooser->emptyLabel(), nullptr);
    shoot(window(), "kit_file_chooser");

    // A folder opens; a file in it goes back to the conversation.
    chooser->choose(0);
    uitest::settle();
    auto* inner = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->title(), "MyFile");
    EXPECT_EQ(names(inner->entries()), QStringList{"a.txt"});
    inner->choose(0);
    uitest::settle();
    EXPECT_EQ(chosen, docs + "/MyFile/a.txt");
    // Choosing a file pops every chooser pushed on the way, leaving only the root controller.
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "back to the conversation";
}

TEST_F(KitPlaceFilesTest, ChooserStartsAtHomeWithoutADocumentsFolder)
{
    UserHome home;
    UserHome::write(home.path() + "/种子清单.xlsx");
    UserHome::write(home.path() + "/.bashrc");
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([](const QString&) {});
    showNav(chooser);
    // Without a Documents folder the chooser lists the home folder itself and still hides dot
    // files such as .bashrc.
    EXPECT_EQ(chooser->folder(), home.path());
    EXPECT_EQ(names(chooser->entries()), QStringList{"种子清单.xlsx"});
}

TEST_F(KitPlaceFilesTest, ChooserSaysWhatItCannotShowOrRead)
{
    UserHome home;
    const QString docs = home.path() + "/Documents";
    QDir().mkpath(docs + "/空");
    UserHome::write(docs + "/gone.pdf");
    QString chosen;
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([&](const QString& p) { chosen = p; });
    auto nav = showNav(chooser);
    // files() holds only plain files, so the empty folder is absent here while entries() still
    // lists it first.
    ASSERT_EQ(chooser->files(), QStringList{docs + "/gone.pdf"});
    // The file went after the list was shown: it cannot be read, the chooser stays.
    QFile::remove(docs + "/gone.pdf");
    // Index 1 is the removed file, because the empty folder takes index 0.
    chooser->choose(1);
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitFileChooser::kUnreadableFileText);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(uitest::topController(nav.get()), chooser.get());

    const struct {
        QString folder;
        QString says;
    } rows[] = {{docs + "/空", ChatViewsKitFileChooser::kEmptyText},
                {docs + "/不存在", ChatViewsKitFileChooser::kUnreadableFolderText}};
    for (const auto& row : rows) {
        // Choosing anything from either of these choosers must never reach the callback.
        auto empty = std::make_shared<ChatViewsKitFileChooser>([&](const QString&) { ADD_FAILURE(); }, row.folder);
        showNav(empty);
        ASSERT_NE(empty->emptyLabel(), nullptr) << row.folder.toStdString();
        EXPECT_EQ(empty->emptyLabel()->text(), row.says);
        // Choosing on an empty list must do nothing; the callback would fail the test if called.
        empty->choose(0);
    }
}

// Another name of one of the app's files (a hard link) is the app's file: not listed,
// whatever its path; two names of the user's own file are both the user's.
TEST_F(KitPlaceFilesTest, AnotherNameOfTheAppsOwnFileIsNotListed)
{
    UserHome home;
    const QString store = pf::AppHome::documentsPath() + "/key/10000001/storage";
    const QString settings = pf::AppHome::preferencesPath() + "/farmlink.settings";
    for (const QString& own : {store, settings})
        UserHome::write(own);
    const QString docs = home.path() + "/Documents";
    UserHome::write(docs + "/b.pdf");
    const struct {
        QString target, name;
        bool listed;
    } rows[] = {{store, "聊天记录", false}, {settings, "settings", false}, {docs + "/b.pdf", "b 副本.pdf", true}};
    QStringList expected{"b.pdf"};
    for (const auto& row : rows) {
        // ::link makes a hard link, a second name for the same file, so no path comparison can
        // tell it apart from the app's file.
        ASSERT_EQ(
            ::link(QFile::encodeName(row.target).constData(), QFile::encodeName(docs + "/" + row.name).constData()), 0)
            << row.name.toStdString();
        EXPECT_EQ(ChatViewsKitFiles::isAppData(docs + "/" + row.name), !row.listed) << row.name.toStdString();
        if (row.listed)
            expected.prepend(row.name);
    }
    EXPECT_EQ(names(ChatViewsKitFiles::entriesIn(docs)), expected);
}

// However many entries a folder has, a listing looks the app's home up once.
TEST_F(KitPlaceFilesTest, AListingLooksTheHomeUpOnce)
{
    UserHome home;
    const QString docs = home.path() + "/Documents";
    // 40 files plus the folder made for the file inside it give the 41 entries expected below.
    for (int i = 0; i < 40; ++i)
        UserHome::write(docs + QStringLiteral("/记录%1.txt").arg(i), 10);
    UserHome::write(docs + "/子目录/a.txt", 10);
    const int before = ChatViewsKitFiles::homeLookups();
    EXPECT_EQ(ChatViewsKitFiles::entriesIn(docs).size(), 41);
    // A listing looks the home up once, not once per entry, so 41 entries add only 1 to the
    // counter.
    EXPECT_EQ(ChatViewsKitFiles::homeLookups() - before, 1);
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([](const QString&) {}, docs);
    showNav(chooser);
    EXPECT_EQ(chooser->entries().size(), 41);
    // The chooser lists the folder again when shown, which adds exactly one more lookup.
    EXPECT_EQ(ChatViewsKitFiles::homeLookups() - before, 2);
}

// Names in another encoding than UTF-8 (a disk from an older machine) are listed readably,
// and the file they name is the one chosen and sent.
TEST_F(KitPlaceFilesTest, ANameThatIsNotUtf8IsListedReadablyAndSent)
{
    UserHome home;
    const QString docs = home.path() + "/Documents";
    UserHome::write(docs + "/a.txt", 10);
    // Native bytes of the path, so names that are not UTF-8 can be appended as raw bytes.
    const QByteArray nativeDocs = QFile::encodeName(docs);
    auto writeRaw = [](const QByteArray& path, const QByteArray& bytes) {
        // Plain POSIX calls, because a QString path could not carry the raw name bytes unchanged.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    // "种子.txt" and the folder "地" in GB 2312.
    writeRaw(nativeDocs + "/\xd6\xd6\xd7\xd3.txt", "种子清单");
    // A folder whose name is also not UTF-8, holding a file whose own name is plain.
    ASSERT_EQ(::mkdir((nativeDocs + "/\xb5\xd8").constData(), 0700), 0);
    writeRaw(nativeDocs + "/\xb5\xd8/plan.txt", "明年的计划");

    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "10000002");
    auto nav = showNav(screen);
    screen->chooseFile();
    uitest::settle();
    auto* chooser = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
    ASSERT_TRUE(chooser);
    const QStringList shown = names(chooser->entries());
    ASSERT_EQ(shown.size(), 3) << shown.join(", ").toStdString();
    // Folders come first; the unreadable bytes show as replacement characters, not as a broken or
    // empty name.
    EXPECT_TRUE(shown[0].endsWith("/") && shown[0].contains(QChar::ReplacementCharacter));
    EXPECT_EQ(shown[1], "a.txt");
    EXPECT_TRUE(shown[2].endsWith(".txt") && shown[2].contains(QChar::ReplacementCharacter));
    // Row 2 is the file whose name is not UTF-8.
    auto cell = chooser->cellForRowAtIndexPath(chooser->tableView(), ui::IndexPath(0, 2));
    // Asked of the data source directly, a new cell is the caller's.
    std::unique_ptr<ui::TableViewCell> owned(cell->parent() ? nullptr : cell);
    EXPECT_EQ(cell->textLabel()->text(), shown[2]);
    // Its contents are four CJK characters at 3 UTF-8 bytes each, 12 bytes, so the size came from
    // the file's real byte name, not from the shown name with replacement characters.
    EXPECT_EQ(cell->detailTextLabel()->text(), "12 B") << "its size read through its real name";

    chooser->choose(2);
    uitest::settle();
    ASSERT_EQ(engine->held.size(), 1u);
    auto* file = dynamic_cast<ZVFileMessage*>(engine->held.back().message->content.get());
    ASSERT_TRUE(file);
    // The message carries the readable shown name, while its path must still reach the real file.
    EXPECT_EQ(file->name, shown[2]);
    EXPECT_EQ(file->size, 12);
    QFile sent(file->localPath().value_or(QString()));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    // Reading the sent path yields the original bytes, proving it leads to the chosen file.
    EXPECT_EQ(sent.readAll(), "种子清单");
    // After the send the chooser is gone and the conversation is on top again.
    EXPECT_EQ(uitest::topController(nav.get()), screen.get());

    // A file inside such a folder as well.
    screen->chooseFile();
    uitest::settle();
    chooser = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
    ASSERT_TRUE(chooser);
    // Index 0 is the folder, so choosing it pushes a second chooser.
    chooser->choose(0);
    uitest::settle();
    auto* inner = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
    ASSERT_TRUE(inner && inner != chooser);
    EXPECT_EQ(names(inner->entries()), QStringList{"plan.txt"});
    inner->choose(0);
    uitest::settle();
    // The second send adds a second held message, so the new file is the last one.
    ASSERT_EQ(engine->held.size(), 2u);
    file = dynamic_cast<ZVFileMessage*>(engine->held.back().message->content.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "plan.txt");
    QFile planned(file->localPath().value_or(QString()));
    ASSERT_TRUE(planned.open(QIODevice::ReadOnly));
    EXPECT_EQ(planned.readAll(), "明年的计划");
}

// The link a name that is not UTF-8 is sent through lives in the app's tmp folder only
// while its message may still need it: it goes once the message went out; after a failed
// send it stays for the resend; what a run left goes when the kit starts next.
TEST_F(KitPlaceFilesTest, AChosenFilesLinkGoesOnceItsMessageWentOut)
{
    UserHome home;
    const QString docs = home.path() + "/Documents";
    QDir().mkpath(docs);
    // The original keeps its raw non-UTF-8 name; the check at the end confirms it survives.
    const QByteArray original = QFile::encodeName(docs) + "/\xd6\xd6\xd7\xd3.txt";  // "种子.txt" in GB 2312
    const int fd = ::open(original.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 12 bytes: four CJK characters at 3 UTF-8 bytes each.
    ASSERT_EQ(::write(fd, "种子清单", 12), 12);
    ::close(fd);
    const QString tmp = pf::AppHome::tmpPath();
    auto allChosen = [&] { return QDir(tmp).entryList({"chosen-*"}, QDir::Dirs | QDir::NoDotAndDotDot); };
    // Folders left by earlier tests in this process are set aside, so only this test's are
    // counted.
    const QStringList earlier = allChosen();  // from the tests before, in this process
    auto chosenFolders = [&] {
        QStringList now = allChosen();
        for (const QString& e : earlier)
            now.removeAll(e);
        return now;
    };
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "10000002");
    auto nav = showNav(screen);
    auto chooseIt = [&]() -> QString {
        screen->chooseFile();
        uitest::settle();
        auto* chooser = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
        // A sentinel string in place of a path makes the startsWith check below fail with a
        // readable message.
        if (!chooser || chooser->entries().size() != 1)
            return "<no chooser>";
        chooser->choose(0);
        uitest::settle();
        auto* file = dynamic_cast<ZVFileMessage*>(engine->held.back().message->content.get());
        return file ? file->localPath().value_or(QString()) : QString("<no file>");
    };

    // The first pass sends at once; the second fails first, then resends the same message.
    for (const bool failsFirst : {false, true}) {
        SCOPED_TRACE(failsFirst ? "failed, then resent" : "sent");
        const QString link = chooseIt();
        ASSERT_TRUE(link.startsWith(tmp + "/chosen-")) << link.toStdString();
        // Exactly one link folder is made per chosen file.
        ASSERT_EQ(chosenFolders().size(), 1);
        if (failsFirst) {
            engine->answerSend(false);
            uitest::settle();
            // After a failed send the link must stay, since the resend reads the file through it.
            EXPECT_TRUE(QFileInfo(link).isFile()) << "the resend reads it";
            // Resends the newest message of the first conversation the fake engine holds.
            screen->resendMessage(engine->messages.begin()->second.back()->messageId);
            uitest::settle();
            ASSERT_EQ(engine->held.size(), 1u);
        }
        engine->answerSend(true);
        uitest::settle();
        // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
        // too to be sure the link itself is gone.
        EXPECT_FALSE(QFileInfo(link).exists() || QFileInfo(link).isSymLink());
        EXPECT_TRUE(chosenFolders().isEmpty());
        // Removing the link must leave the user's own file in place.
        EXPECT_EQ(::access(original.constData(), F_OK), 0) << "the user's file stays";
    }

    // A run that ended before its send went out leaves its link: the next start takes it.
    const QString left = chooseIt();
    ASSERT_TRUE(QFileInfo(left).isFile());
    UserHome::write(tmp + "/other.txt", 3);
    // Starting the kit again removes every leftover chosen-* folder in tmp.
    kit->initWithAppKey("key");
    EXPECT_TRUE(allChosen().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(tmp + "/other.txt")) << "the rest of tmp is not the kit's";
    EXPECT_EQ(::access(original.constData(), F_OK), 0);
    // Removed by hand, because the kit's start leaves other tmp files alone.
    QFile::remove(tmp + "/other.txt");
}

}  // namespace
