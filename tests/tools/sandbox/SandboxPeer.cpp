// A signed-in messaging client in a process of its own (the real core is one per
// process): sandbox_tests --peer <port> <token> <home> [<target> <text>] <expect> <seconds>
// connects, optionally sends one text message to <target> (a user id, or
// "<conversation type>:<id>" such as "2:diz-1" for a discussion), then prints every message it
// receives ("RECV <sender> <content>") until <expect> arrived or <seconds> passed.
// With FARMLINK_PEER_END_AT_FIRST_STORE set, the first commit that would store a
// received message ends the process instead (exit code 9), as a kill at that point would.
// With FARMLINK_PEER_END_AT_FIRST_DELIVERY set, the process ends (exit code 9) once it
// has printed the first message it was told of, before the core goes on.
// With FARMLINK_PEER_SEND_COUNT=<n> it sends <n> texts, "<text> 0" to "<text> <n-1>".
// With FARMLINK_PEER_FILES_CANNOT_GROW set, no file of the process may grow once it is
// connected, as on a full disk.
#include "messaging/core/api/EntryPoints.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

std::atomic<bool> peerMessageInserted{false};

// Installed on every SQLite connection the process opens.
int peerEndAtFirstStore(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_update_hook(
        db,
        [](void*, int operation, const char*, const char* table, sqlite3_int64) {
            if (operation == SQLITE_INSERT && std::strcmp(table, "ZVT_MESSAGE") == 0)
                peerMessageInserted = true;
        },
        nullptr);
    sqlite3_commit_hook(
        db,
        [](void*) {
            if (peerMessageInserted)
                std::_Exit(9);
            return 0;
        },
        nullptr);
    sqlite3_rollback_hook(
        db, [](void*) { peerMessageInserted = false; }, nullptr);
    return SQLITE_OK;
}

struct Peer : Zuvonet::MessageListener, Zuvonet::ConnectAckListener, Zuvonet::PublishAckListener {
    std::atomic<int> connectCode{-1};
    std::atomic<bool> connected{false};
    std::atomic<int> sent{0}, failed{0};
    std::atomic<int> received{0};
    bool endAtFirstDelivery = false;  // set before connecting
    std::mutex outMutex;
    void OnReceived(const Zuvonet::MessageRecord& m, int32_t, bool, bool) override
    {
        std::lock_guard lock(outMutex);
        std::printf("RECV %s %s\n", m.senderId.c_str(), m.content.c_str());
        std::fflush(stdout);
        ++received;
        if (endAtFirstDelivery)
            std::_Exit(9);
    }
    void OnConnectAck(int32_t code, const std::string& userId) override
    {
        std::lock_guard lock(outMutex);
        std::printf("CONNACK %d %s\n", code, userId.c_str());
        std::fflush(stdout);
        connectCode = code;
        connected = true;
    }
    void OnPublishAck(int32_t status, const std::string&, int64_t) override
    {
        std::lock_guard lock(outMutex);
        std::printf("SENT %d\n", status);
        std::fflush(stdout);
        failed += status != 0 ? 1 : 0;
        ++sent;
    }
};

// The answer to one request: it is read after everything the connection brought before it.
struct RoundTrip : Zuvonet::UserInfoListener {
    std::atomic<bool> answered{false};
    void OnUserInfo(const std::string&, const std::string&, const std::string&) override { answered = true; }
    void OnError(int32_t) override { answered = true; }
};

template <class F> bool waitFor(F done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

int runSandboxPeer(int argc, char** argv)
{
    if (argc != 7 && argc != 9)
        return 2;
    const uint16_t port = uint16_t(std::atoi(argv[2]));
    const std::string token = argv[3], home = argv[4];
    const bool send = argc == 9;
    const int expect = std::atoi(argv[send ? 7 : 5]);
    const int seconds = std::atoi(argv[send ? 8 : 6]);

    static Peer peer;  // the core may call it until the process ends
    if (const char* end = std::getenv("FARMLINK_PEER_END_AT_FIRST_STORE"); end && *end)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&peerEndAtFirstStore));
    if (const char* end = std::getenv("FARMLINK_PEER_END_AT_FIRST_DELIVERY"); end && *end)
        peer.endAtFirstDelivery = true;
    if (!Zuvonet::InitClient("sandbox-peer", "farmlink", "peer-device", home.c_str(), home.c_str()))
        return 3;
    Zuvonet::RegisterMessageType("ZV:TxtMsg", 3);
    Zuvonet::SetMessageListener(&peer);
    Zuvonet::Connect(token.c_str(), "127.0.0.1", port, &peer, false);
    if (!waitFor([] { return peer.connected.load(); }, seconds) || peer.connectCode != 0)
        return 4;
    if (const char* full = std::getenv("FARMLINK_PEER_FILES_CANNOT_GROW"); full && *full) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails rather than ending the process
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 7;
        std::lock_guard lock(peer.outMutex);
        std::printf("FILES CANNOT GROW\n");
        std::fflush(stdout);
    }
    if (send) {
        std::string target = argv[5];
        int type = 1;
        if (const size_t colon = target.find(':'); colon != std::string::npos) {
            type = std::atoi(target.substr(0, colon).c_str());
            target = target.substr(colon + 1);
        }
        const char* countText = std::getenv("FARMLINK_PEER_SEND_COUNT");
        const int count = countText && *countText ? std::atoi(countText) : 0;
        for (int i = 0; i < std::max(count, 1); ++i) {
            std::string text = argv[6];
            if (count > 0)
                text += " " + std::to_string(i);
            const std::string content = "{\"content\":\"" + text + "\"}";
            Zuvonet::SendMessage(target.c_str(), type, 3, "ZV:TxtMsg", content.c_str(), "", "", 0, &peer, false);
        }
        if (!waitFor([&] { return peer.sent.load() >= std::max(count, 1); }, seconds) || peer.failed != 0)
            return 5;
    }
    const bool all = waitFor([&] { return peer.received.load() >= expect; }, seconds);
    if (all) {
        // The core acknowledges what a read brought once the store has flushed it, after telling
        // of it: one round trip lets the reads that brought the messages finish first.
        static RoundTrip trip;
        std::string me;
        if (Zuvonet::GetCurrentUserId(me)) {
            Zuvonet::GetUserInfo(me.c_str(), &trip);
            waitFor([] { return trip.answered.load(); }, seconds);
        }
    }
    std::fflush(stdout);
    // The core's threads are not stopped: leave without running static destructors.
    std::_Exit(all ? 0 : 6);
}
