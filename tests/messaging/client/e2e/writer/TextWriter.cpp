// A stand-in app for a test that ends it: connects with the given navigation, writes one
// text while the connect has not answered, says "kept" on its output once the call has
// returned, then waits to be killed. The app home is the inherited FARMLINK_HOME.
//
// With an ending, it waits for the connect's answer and says "store <path>"; once told "go"
// on its input (another connection holds that store by then) it writes three texts
// (<text> 1, 2, 3) and a draft "<text> 草稿", says "kept <ids>", and ends: "kill" waits to
// be killed ("kill-draft" writes the draft only), "quit" lets the facade go and returns, "exit" calls exit() with the
// facade still there, "logout" signs out and returns.
//
// With a kind of media and a moment too, it writes one picture ("picture": 40 x 20 dark
// green, uploaded by the engine; "picture-app": the app's upload block, never run here), a
// file (<text> is its path), a voice (7 s) or a place (合肥市 at 31.82, 117.23) instead, under the lock ("lock", as
// above) or while the connect has not answered ("connecting"), says "kept <id>" once a
// picture's or file's bytes are in the app's home (they are written off the window's
// thread; for "sent", at once), and ends as told.
//
// "text" writes one text (<text>) the same way. The ending "sent" waits until what it wrote
// is told sent, says "sent", and waits to be killed.
//
// Flushes (fsync, fdatasync) and writes of a write-ahead log's frames (a commit) from the
// write on, each named by its file's name with its numbers as N ("writes.db", "kept-N.media",
// "folder app", a log's write "write writes.db-wal", ...): with FARMLINK_FLUSHES set, each is
// said ("flush <name>", "<name>" for a log's write) once done; with FARMLINK_KILL_AT
// "<name> <n> before|after", the process kills itself as the n-th such call starts or once
// it is done (nothing of the app runs after it).
//
// With "exit-posting", the navigation thread posts to the main queue and stores navigation
// answers without end and the app calls exit(): once the destructors of every static have
// run, the thread goes on a hundred rounds more and the app says "ended" (built with the exit
// poison: a static it reaches that exit() destroyed crashes it).
//
// Usage: zv_text_writer <navi url> <app key> <settings file> <peer> <text> [kill|quit|exit|logout|sent
//        [picture|picture-app|file|voice|place|text lock|connecting]|exit-posting]
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/navi/ZVNaviThread.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/messaging/WaveSound.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> g_postingAtExit{false};
std::atomic<long> g_posted{0};

// Posts while told to; the rounds it made, counted.
bool waitForPosts(long count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_posted.load() < count)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// Registered before any static of the program is made, so it runs after all their
// destructors: the navigation thread still posting then must find what it touches.
__attribute__((constructor(101))) void lastAtExit()
{
    std::atexit([] {
        if (!g_postingAtExit)
            return;
        const char* said = waitForPosts(g_posted.load() + 100) ? "ended\n" : "stopped posting\n";
        [[maybe_unused]] auto n = ::write(STDOUT_FILENO, said, std::char_traits<char>::length(said));
    });
}

// The navigation thread posts to the main queue and stores answers in `navi` until the
// process ends; exit() meanwhile.
[[noreturn]] void exitWhileTheNavigationThreadPosts(ZVNaviDataManager& navi, const QString& appKey)
{
    g_postingAtExit = true;
    ZVNaviThread::networkThread()->async([&navi, appKey] {
        const QString answer = QStringLiteral("<navi><code>200</code><server>127.0.0.1:1</server></navi>");
        const auto decoded = ZVNaviDataInfo::decodeWithXmlString(answer);
        for (;;) {
            pf::mainQueue().async([] {});
            navi.saveNavi(answer, decoded, appKey, QStringLiteral("token-1"));
            ++g_posted;
            std::this_thread::yield();
        }
    });
    if (!waitForPosts(100)) {
        std::fprintf(stderr, "the navigation thread never posted\n");
        std::_Exit(6);
    }
    std::exit(0);
}

// A call's name: its file's name, numbers as N; a folder's flush with "folder " before it,
// a log's write with "write ".
std::string flushName(const syscalls::Call& call)
{
    QString name = QString::fromStdString(call.path).section(QLatin1Char('/'), -1);
    if (QString::fromStdString(call.path).contains(QStringLiteral("/ZVImageCache/")))
        name = QStringLiteral("image-cache");
    // An app's folder is named by a digest of its key.
    name.replace(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")), QStringLiteral("app"));
    name.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("N"));
    const QString kind = call.kind == syscalls::Call::kFlushFolder ? QStringLiteral("folder ")
                         : call.kind == syscalls::Call::kWriteLog  ? QStringLiteral("write ")
                                                                   : QString();
    return (kind + name).toStdString();
}

// Says or ends at the flushes as the environment asks, from its making on.
std::unique_ptr<syscalls::Watch> watchFlushes()
{
    const bool say = qEnvironmentVariableIsSet("FARMLINK_FLUSHES");
    const QStringList at = qEnvironmentVariable("FARMLINK_KILL_AT").split(QLatin1Char(' '));
    if (!say && at.size() < 3)
        return nullptr;
    const std::string name = at.size() >= 3 ? at.mid(0, at.size() - 2).join(QLatin1Char(' ')).toStdString() : "";
    const int n = at.size() >= 3 ? at[at.size() - 2].toInt() : 0;
    const auto stage =
        at.size() >= 3 && at.last() == QStringLiteral("after") ? syscalls::Call::kDone : syscalls::Call::kStarting;
    // The n-th start of such a call for "before", the n-th end for "after".
    auto seen = std::make_shared<std::atomic<int>>(0);
    auto mutex = std::make_shared<std::mutex>();
    return std::make_unique<syscalls::Watch>(
        [=](const syscalls::Call& call) {
            if (call.kind == syscalls::Call::kMakeFolder)
                return;
            const std::string own = flushName(call);
            if (own == name && call.stage == stage && ++*seen == n)
                ::kill(::getpid(), SIGKILL);
            if (say && call.stage == syscalls::Call::kDone) {
                std::lock_guard lock(*mutex);
                std::printf("%s%s\n", call.kind == syscalls::Call::kWriteLog ? "" : "flush ", own.c_str());
                std::fflush(stdout);
            }
        },
        /*logWrites=*/true);
}

// The app ends as told once what it wrote is kept.
int end(ZVIMClient& client, const QByteArray& ending, const std::function<bool()>& sent = {})
{
    if (ending == "sent") {
        if (!sent || !pf::runMainQueueUntil(sent, 600000))
            return 6;
        std::printf("sent\n");
        std::fflush(stdout);
    }
    if (ending == "exit")
        std::exit(0);
    if (ending == "logout") {
        client.logout();
        pf::drainMainQueue();
        return 0;
    }
    if (ending == "quit")
        return 0;
    // Killed here; the parent's kill is the only way out.
    pf::runMainQueueUntil([] { return false; }, 600000);
    return 5;
}

int writeMediaAndEnd(ZVIMClient& client, const QString& peer, const QString& path, const QByteArray& ending,
                     const QByteArray& what, const QByteArray& when)
{
    const auto status = when == "lock" ? ZVConnectionStatus::Connected : ZVConnectionStatus::Connecting;
    if (!pf::runMainQueueUntil([&] { return client.getConnectionStatus() == status; }, 60000)) {
        std::fprintf(stderr, "never %s\n", when.constData());
        return 3;
    }
    // What the connect set going on the writer's queue is done: what comes after is the write's.
    client.sendQueue().sync([] {});
    client.userWrites()->waitForKeeping();
    if (when == "lock") {
        std::printf("store %s\n", Zuvonet::GetMessageStore().DatabasePath().c_str());
        std::fflush(stdout);
        char line[16] = {};
        if (!std::fgets(line, sizeof line, stdin))
            return 4;
    }
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    std::shared_ptr<ZVMessage> written;
    auto sent = std::make_shared<bool>(false);
    auto told = [sent](qint64) { *sent = true; };
    auto toldMessage = [sent](const std::shared_ptr<ZVMessage>&) { *sent = true; };
    const auto flushes = watchFlushes();
    if (what == "picture")
        written = client.sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(picture), std::nullopt,
                                          std::nullopt, {}, told, {});
    else if (what == "picture-app")
        written = client.sendImageMessage(
            1, peer, ZVImageMessage::messageWithImage(picture), std::nullopt, std::nullopt,
            [](const std::shared_ptr<ZVUploadImageStatusListener>&) { std::fprintf(stderr, "uploaded here\n"); }, {},
            {}, {});
    else if (what == "file")
        written = client.sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt, {},
                                          told, {});
    else if (what == "voice")
        written = client.sendMessage(1, peer, ZVVoiceMessage::messageWithAudio(fakemsg::waveOf(7), 7), std::nullopt,
                                     std::nullopt, toldMessage, ZVIMClient::MessageError());
    else if (what == "text")
        written = client.sendMessage(1, peer, ZVTextMessage::messageWithContent(path), std::nullopt, std::nullopt,
                                     toldMessage, ZVIMClient::MessageError());
    else
        written = client.sendMessage(
            1, peer,
            ZVLocationMessage::messageWithLocationImage(picture, ZVCoordinate{31.82, 117.23}, QStringLiteral("合肥市")),
            std::nullopt, std::nullopt, toldMessage, ZVIMClient::MessageError());
    if (!written)
        return 4;
    // A picture's or file's bytes are written off the window's thread: said kept once they
    // are in the app's home (for "sent", at once: a kill may come before them).
    if (ending != "sent")
        client.userWrites()->waitForKeeping();
    std::printf("kept %lld\n", static_cast<long long>(written->messageId));
    std::fflush(stdout);
    return end(client, ending, [sent] { return *sent; });
}

int writeUnderALockAndEnd(ZVIMClient& client, const QString& peer, const QString& text, const QByteArray& ending)
{
    if (!pf::runMainQueueUntil([&] { return client.getConnectionStatus() == ZVConnectionStatus::Connected; }, 60000)) {
        std::fprintf(stderr, "never connected\n");
        return 3;
    }
    std::printf("store %s\n", Zuvonet::GetMessageStore().DatabasePath().c_str());
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    QStringList ids;
    // "kill-draft": the draft alone, nothing else of the user's waiting.
    for (int i = 1; i <= 3 && ending != "kill-draft"; ++i) {
        const auto written =
            client.sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("%1 %2").arg(text).arg(i)),
                               std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        if (!written)
            return 4;
        ids << QString::number(written->messageId);
    }
    if (!client.saveTextMessageDraft(1, peer, text + QStringLiteral(" 草稿")))
        return 4;
    std::printf("kept %s\n", ids.join(' ').toUtf8().constData());
    std::fflush(stdout);
    return end(client, ending == "kill-draft" ? QByteArray("kill") : ending);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6 && argc != 7 && argc != 9) {
        std::fprintf(stderr, "usage: zv_text_writer <navi url> <app key> <settings file> <peer> <text> [ending]\n");
        return 2;
    }
    pf::UserDefaults settings{QString::fromUtf8(argv[3])};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    ZVIMClient::Environment env;
    env.settings = &settings;
    env.navi = &navi;
    env.configuration = &config;
    env.extensions = &extensions;
    env.appState = &appState;
    env.naviServer = QUrl(QString::fromUtf8(argv[1]));
    auto client = ZVIMClient::create(env);
    client->initIMClientWithAppKey(QString::fromUtf8(argv[2]));
    client->connectWithToken(QStringLiteral("token-1"), {}, {}, {});
    if (argc == 9)
        return writeMediaAndEnd(*client, QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]), QByteArray(argv[6]),
                                QByteArray(argv[7]), QByteArray(argv[8]));
    if (argc == 7 && QByteArray(argv[6]) == "exit-posting")
        exitWhileTheNavigationThreadPosts(navi, QString::fromUtf8(argv[2]));
    if (argc == 7)
        return writeUnderALockAndEnd(*client, QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]),
                                     QByteArray(argv[6]));
    // The server holds the connect unanswered: written while connecting.
    if (!pf::runMainQueueUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connecting; },
                               60000)) {
        std::fprintf(stderr, "never connecting\n");
        return 3;
    }
    const auto written = client->sendMessage(
        1, QString::fromUtf8(argv[4]), ZVTextMessage::messageWithContent(QString::fromUtf8(argv[5])), std::nullopt,
        std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    if (!written)
        return 4;
    std::printf("kept %lld\n", static_cast<long long>(written->messageId));
    std::fflush(stdout);
    // Killed here; the parent's kill is the only way out.
    pf::runMainQueueUntil([] { return false; }, 600000);
    return 5;
}
