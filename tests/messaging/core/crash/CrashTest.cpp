// The core killed with SIGKILL at several points of an offline sync and of a
// send, then started again: nothing stored is lost or doubled and the file
// stays sound.

#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The driver as a child process, its standard output read line by line.
class Child {
public:
    explicit Child(std::vector<std::string> args) : m_args(std::move(args))
    {
        // Everything the child needs is made before the fork: the server's
        // threads may hold the allocator's lock at that moment.
        std::vector<char*> argv;
        argv.push_back(m_driver.data());
        for (std::string& arg : m_args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(m_driver.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~Child()
    {
        if (m_pid > 0)
            Kill();
        if (m_out >= 0)
            close(m_out);
    }

    // The next line, or "" when none comes in time or the child ended.
    std::string Line(std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[256];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Exit code, or -1 when it did not end normally.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string m_driver = CRASH_DRIVER;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zv-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    Child Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {m_root, std::to_string(m_server.port())};
        all.insert(all.end(), args.begin(), args.end());
        return Child(all);
    }
    std::string Scalar(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((m_root + "/crash-key/user-1/storage").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        std::string value = "error";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    std::string m_root;
    fakemsg::FakeMessagingServer m_server;
    fakemsg::ScriptedService m_service{m_server, 200};
};

TEST_F(CrashTest, ASyncKilledAtSeveralPointsEndsWithEveryMessageOnce)
{
    constexpr int kMessages = 20000;
    std::vector<fakemsg::DownMessage> offline;
    for (int i = 0; i < kMessages; ++i) {
        fakemsg::DownMessage m;
        m.from = "peer-" + std::to_string(i % 50);
        m.content = "{\"content\":\"离线 " + std::to_string(i) + "\"}";
        m.dataTime = 1000000 + i;
        m.status = 1;
        m.msgId = "k-" + std::to_string(i);
        offline.push_back(std::move(m));
    }
    m_service.AddOffline(offline);
    const std::string newest = std::to_string(1000000 + kMessages - 1);

    // Kills after some real time (anywhere, a page's transaction included) or
    // right after a page was stored.
    struct KillPoint {
        std::chrono::milliseconds after;
        int pages;
    };
    const std::vector<KillPoint> points = {{30ms, 0}, {0ms, 2}, {120ms, 0}, {0ms, 7}, {60ms, 0}, {0ms, 1}};
    int kills = 0, killedHalfWay = 0;
    int exitCode = -1;
    for (size_t run = 0; run < points.size() + 3 && exitCode != 0; ++run) {
        SCOPED_TRACE(run);
        Child child = Start({"sync", newest});
        if (run < points.size()) {
            bool done = false;
            if (points[run].pages > 0) {
                for (int pages = 0; pages < points[run].pages && !done;) {
                    const std::string line = child.Line();
                    if (line.rfind("page", 0) == 0)
                        ++pages;
                    if (line == "done" || line.empty())
                        done = true;
                }
            } else {
                std::this_thread::sleep_for(points[run].after);
            }
            if (!done) {
                child.Kill();
                ++kills;
                // No file yet when killed before the store was made.
                const int stored = std::atoi(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE").c_str());
                if (stored > 0 && stored < kMessages)
                    ++killedHalfWay;
                continue;
            }
        }
        exitCode = child.Wait();
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(kills, 4);
    EXPECT_GE(killedHalfWay, 2) << "the kills came before or after the whole sync";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), std::to_string(kMessages));
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT extra_column5) FROM ZVT_MESSAGE"), std::to_string(kMessages));
    EXPECT_EQ(Scalar("SELECT sync_time FROM ZVT_SYNC WHERE user_id='user-1'"), newest);
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(CrashTest, AKillBetweenSaveAndAcknowledgementKeepsTheSavedMessages)
{
    m_service.SetAnswerPublishes(false);
    {
        Child child = Start({"send", "10"});
        ASSERT_EQ(child.Line(), "saved");
        child.Kill();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE message_direction=0"), "10");
    // The next start finds them, no longer on their way.
    Child child = Start({"open"});
    EXPECT_EQ(child.Line(), "open");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE message_direction=0 AND send_status=20"), "10");
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
}

// Acknowledged sends are written before the acknowledgement reaches the
// user. Killed right after them, each message is kept once, sent with its
// uid, and nothing is sent again.
TEST_F(CrashTest, AKillRightAfterTheAcknowledgementsSendsNothingTwice)
{
    constexpr int kSends = 10;
    {
        Child child = Start({"send", std::to_string(kSends), "stay"});
        ASSERT_EQ(child.Line(), "saved");
        ASSERT_EQ(child.Line(), "acked");
        child.Kill();
    }
    EXPECT_EQ(m_service.publishCount(), kSends);
    Child child = Start({"open"});
    EXPECT_EQ(child.Line(), "open");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(m_service.publishCount(), kSends) << "sent again after the restart";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE message_direction=0"), std::to_string(kSends));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE message_direction=0 AND "
                     "send_status=30 AND extra_column5 IS NOT NULL"),
              std::to_string(kSends));
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) - COUNT(DISTINCT extra_column5) FROM ZVT_MESSAGE WHERE extra_column5 IS NOT NULL"),
        "0");
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
}

// The app is told "sent" only once the row says so on disk: the process ends
// inside the last "sent" callback, and after the restart every message it
// was told of is sent, with the uid it was given.
TEST_F(CrashTest, AnEndInsideTheSentCallbackLeavesTheMessagesSent)
{
    constexpr int kSends = 3;
    std::vector<std::string> told;
    {
        Child child = Start({"send", std::to_string(kSends), "exit"});
        ASSERT_EQ(child.Line(), "saved");
        for (int i = 0; i < kSends; ++i) {
            const std::string line = child.Line();
            ASSERT_EQ(line.rfind("sent ", 0), 0u) << line;
            told.push_back("30 " + line.substr(5));
        }
        EXPECT_EQ(child.Wait(), 0);
    }
    Child child = Start({"open"});
    EXPECT_EQ(child.Line(), "open");
    EXPECT_EQ(child.Wait(), 0);
    std::sort(told.begin(), told.end());
    std::string expected;
    for (const std::string& row : told)
        expected += (expected.empty() ? "" : ",") + row;
    EXPECT_EQ(Scalar("SELECT group_concat(row, ',') FROM (SELECT send_status || ' ' || IFNULL(extra_column5, '') "
                     "AS row FROM ZVT_MESSAGE WHERE message_direction=0 ORDER BY 1)"),
              expected);
    EXPECT_EQ(m_service.publishCount(), kSends);
}

// An app may end with exit() while the engine's channel is still at work: closing, with
// acknowledgements on their way, or with a message coming in. Its thread goes on while the
// destructors of statics run and must find everything it touches (the socket's handlers too);
// the process ends normally and the store stays sound.
TEST_F(CrashTest, AnAppEndingWhileItsChannelIsAtWorkEndsCleanly)
{
    const struct {
        const char* moment;
        std::function<void(Child&)> meanwhile;
    } rows[] = {
        {"closing", {}},
        {"sending", {}},
        {"receiving",
         [this](Child& child) {
             ASSERT_EQ(child.Line(60s), "exiting");
             fakemsg::DownMessage text;
             text.from = "peer-1";
             text.content = R"({"content":"明天收玉米"})";
             text.dataTime = 1700000000000;
             text.msgId = "pushed-1";
             ASSERT_TRUE(m_server.SendPublish("s_msg", "", 301, fakemsg::EncodeDownStream(text), 1));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moment);
        {
            Child child = Start({"end", row.moment});
            if (row.meanwhile)
                row.meanwhile(child);
            EXPECT_EQ(child.Line(60s), "ended");
            EXPECT_EQ(child.Wait(), 0);
        }
        Child child = Start({"open"});
        EXPECT_EQ(child.Line(), "open");
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
    }
}

}  // namespace
