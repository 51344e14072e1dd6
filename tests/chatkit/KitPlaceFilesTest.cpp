// The kit's map picture, map screen and file chooser.

#include "tests/chatkit/KitFixture.h"

#include "chatkit/ChatViewsKitFiles.h"
#include "chatkit/ChatViewsKitPlace.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using KitPlaceFilesTest = KitTest;


TEST(MapPictureTest, SamePlaceSamePictureOtherPlaceOtherPicture)
{
    const QImage a = ChatViewsKitMapPicture::draw(31.82, 117.23);
    EXPECT_EQ(a.size(), QSize(816, 480));
    EXPECT_EQ(a, ChatViewsKitMapPicture::draw(31.82, 117.23));
    const struct {
        const char* name;
        double lat, lon;
    } others[] = {{"a street away", 31.8215, 117.2317}, {"another town", 30.5, 114.3}, {"south of the equator", -12, -77}};
    for (const auto& o : others)
        EXPECT_NE(a, ChatViewsKitMapPicture::draw(o.lat, o.lon)) << o.name;
    // The pin marks the middle.
    EXPECT_EQ(a.pixelColor(408, 240 - 480 / 30 * 3 / 2).red(), 230);
    EXPECT_TRUE(ChatViewsKitMapPicture::draw(1, 1, 0, 10).isNull());
}

TEST_F(KitPlaceFilesTest, MapScreenShowsThePlaceAndItsName)
{
    auto screen = std::make_shared<ChatViewsKitMapScreen>(31.82, 117.23, QStringLiteral("合肥市蜀山区"));
    showNav(screen);
    EXPECT_FALSE(screen->mapView()->image().isNull());
    EXPECT_EQ(screen->nameLabel()->text(), "合肥市蜀山区");
    shoot(window(), "kit_map_screen");
}

TEST(FileSizeTextTest, Units)
{
    const std::pair<qint64, const char*> rows[] = {{0, "0 B"},           {1023, "1023 B"},       {1536, "1.5 KB"},
                                                   {2 * 1048576, "2.0 MB"}, {1181116006LL, "1.1 GB"}, {-5, "0 B"}};
    for (auto [bytes, text] : rows)
        EXPECT_EQ(ChatViewsKitFiles::sizeText(bytes), text) << bytes;
}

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
    for (const QString& own : {pf::AppHome::documentsPath() + "/key/10000001/storage",
                               pf::AppHome::documentsPath() + "/key/10000001/storage-wal",
                               pf::AppHome::cachesPath() + "/Zuvonet/zv.log",
                               pf::AppHome::preferencesPath() + "/farmlink.settings"})
        UserHome::write(own);
    const QString docs = home.path() + "/Documents";
    for (const char* rel : {"b.pdf", "MyFile/a.txt", ".hidden", ".cache/x", "报告.docx"})
        UserHome::write(docs + "/" + rel);
    // A link to the app's home among the user's files is not a way into it.
    ASSERT_TRUE(QFile::link(pf::AppHome::root(), docs + "/farmlink"));
    ASSERT_TRUE(QFile::link(pf::AppHome::documentsPath() + "/key/10000001/storage", docs + "/storage"));

    QString chosen;
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([&](const QString& p) { chosen = p; });
    auto nav = showNav(std::make_shared<ui::ViewController>());
    nav->pushViewController(chooser, false);
    uitest::settle();
    EXPECT_EQ(chooser->folder(), docs);
    EXPECT_EQ(names(chooser->entries()), (QStringList{"MyFile/", "b.pdf", "报告.docx"}));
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
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "back to the conversation";
}

TEST_F(KitPlaceFilesTest, ChooserStartsAtHomeWithoutADocumentsFolder)
{
    UserHome home;
    UserHome::write(home.path() + "/种子清单.xlsx");
    UserHome::write(home.path() + "/.bashrc");
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([](const QString&) {});
    showNav(chooser);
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
    ASSERT_EQ(chooser->files(), QStringList{docs + "/gone.pdf"});
    // The file went after the list was shown: it cannot be read, the chooser stays.
    QFile::remove(docs + "/gone.pdf");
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
        auto empty = std::make_shared<ChatViewsKitFileChooser>([&](const QString&) { ADD_FAILURE(); }, row.folder);
        showNav(empty);
        ASSERT_NE(empty->emptyLabel(), nullptr) << row.folder.toStdString();
        EXPECT_EQ(empty->emptyLabel()->text(), row.says);
        empty->choose(0);
    }
}

}  // namespace
