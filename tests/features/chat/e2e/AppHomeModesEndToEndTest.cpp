// What the app leaves in its home after a sign-in, a picture and a message is the
// user's alone: folders 700 and files 600, whoever wrote them (the settings, the
// picture cache, the engine's store, cache and logs).

#include "messaging/client/content/ZVTextMessage.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/ImageLoader.h"
#include "tests/features/chat/e2e/SandboxChatTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class AppHomeModesTest : public SandboxChatTest {
protected:
    AppHomeModesTest() : SandboxChatTest(QStringLiteral("home-modes-e2e")) { }
};

// "path mode" for every folder and file under the home whose mode is not owner-only.
// The test harness's own sound configuration, written there before the app starts, is
// not the app's.
QStringList opened(const QString& root)
{
    const QString harness = QFileInfo(qEnvironmentVariable("ALSA_CONFIG_PATH")).absoluteFilePath();
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).absoluteFilePath() == harness)
            continue;
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 0777) != want)
            out << QStringLiteral("%1 %2").arg(path.mid(root.size())).arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    }
    return out;
}

TEST_F(AppHomeModesTest, EverythingUnderTheHomeIsTheOwnersAlone)
{
    const QString first = QStringLiteral("10000001");
    // The sign-in, kept in the stored settings.
    ASSERT_TRUE(AccountModel::accountModelDict(login("13800000000"))->store());
    ChatViewsKit::shared().connectWithToken(AccountModel::storedAccount()->yun_token(), {}, {}, {});
    ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->isOnline(first); }, 15000));

    // A picture, into the picture cache.
    bool loaded = false;
    pf::ImageLoader::shared().load(
        QUrl(box->baseUrl(sandbox::Host::Upload) + QStringLiteral("pictures/company_1.png")),
        [&](const QImage& image, const QString&, pf::ImageCacheType) { loaded = !image.isNull(); });
    ASSERT_TRUE(uitest::waitFor([&] { return loaded; }, 10000));
    ASSERT_FALSE(QDir(pf::AppHome::cachesPath() + QStringLiteral("/images")).isEmpty(QDir::Files));

    // A message, into the engine's store.
    bool sent = false;
    client->sendMessage(1, QStringLiteral("10000002"), ZVTextMessage::messageWithContent(QStringLiteral("明天去看苗")),
                        std::nullopt, std::nullopt, ZVIMClient::SendSuccess([&](qint64) { sent = true; }),
                        ZVIMClient::SendError());
    ASSERT_TRUE(uitest::waitFor([&] { return sent; }, 10000));

    const QString home = pf::AppHome::root();
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    for (; files.hasNext(); files.next())
        ++count;
    EXPECT_GT(count, 3) << "settings, picture, store and log were written";
    EXPECT_EQ(opened(home), QStringList());
}

}  // namespace
