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

namespace {

using KitPlaceFilesTest = KitTest;

// Pictures to look at, in the system's temporary folder.
void shoot(QWidget* w, const char* name) { EXPECT_TRUE(ui::snapshot(w, QDir::temp().filePath(QString(name) + ".png"))); }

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

TEST_F(KitPlaceFilesTest, ChooserListsDocumentsAndHandsThePathOver)
{
    const QString docs = pf::AppHome::documentsPath();
    QDir(docs).removeRecursively();
    for (const char* rel : {"b.pdf", "MyFile/a.txt", ".hidden", ".cache/x", "报告.docx"}) {
        QDir().mkpath(QFileInfo(docs + "/" + rel).absolutePath());
        QFile f(docs + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
    }
    QString chosen;
    auto chooser = std::make_shared<ChatViewsKitFileChooser>([&](const QString& p) { chosen = p; });
    auto nav = showNav(std::make_shared<ui::ViewController>());
    nav->pushViewController(chooser, false);
    uitest::settle();
    EXPECT_EQ(chooser->files(), (QStringList{docs + "/MyFile/a.txt", docs + "/b.pdf", docs + "/报告.docx"}));
    EXPECT_EQ(chooser->emptyLabel(), nullptr);
    shoot(window(), "kit_file_chooser");
    chooser->choose(1);
    uitest::settle();
    EXPECT_EQ(chosen, docs + "/b.pdf");
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "back to the conversation";
    QDir(docs).removeRecursively();

    auto empty = std::make_shared<ChatViewsKitFileChooser>([&](const QString&) { FAIL(); });
    showNav(empty);
    ASSERT_NE(empty->emptyLabel(), nullptr);
    empty->choose(0);
}

}  // namespace
