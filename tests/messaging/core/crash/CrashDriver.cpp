// The real core in a process of its own, for tests that kill it with SIGKILL
// and start it again. Progress goes to stdout, one line each.
//   zv_crash_driver <storage> <port> sync <newest time>
//     connects and stays until the store has synced up to the newest time
//     ("page <received>" after each page, "done" at the end)
//   zv_crash_driver <storage> <port> send <count> [stay|exit]
//     saves <count> messages as sending, prints "saved", sends them and waits
//     for their acknowledgements ("acked"); with "stay", stays until killed;
//     with "exit", prints "sent <uid>" in each success callback and ends the
//     process (_Exit) inside the last one
//   zv_crash_driver <storage> <port> open
//     connects once and leaves ("open")
//   zv_crash_driver <storage> <port> end <closing|sending|receiving>
//     ends the process with exit() while its channel is still at work: right after asking
//     it to close, right after sending three messages whose acknowledgements are on
//     their way, or with a message still to come (once the destructors of every static have
//     run it says "exiting" and waits until the socket handed that message to its publish
//     handler); then closes the current channel and the client's if still open and says
//     "ended" when its thread has ended (built with the exit poison: a static the channel's
//     work reaches that exit() destroyed crashes it)

#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/net/ZvSocket.h"
#include "messaging/core/store/MessageStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Zuvonet;

class Listener : public MessageListener, public ConnectAckListener, public PublishAckListener {
public:
    void OnReceived(const MessageRecord&, int32_t left, bool, bool) override
    {
        ++received;
        if (left == 0)
            Say("page " + std::to_string(received.load()));
    }
    void OnConnectAck(int32_t code, const std::string&) override
    {
        connectCode = code;
        connected = true;
    }
    void OnPublishAck(int32_t status, const std::string& uid, int64_t) override
    {
        const int count = ++acks;
        if (exitAfter <= 0 || status != 0)
            return;
        Say("sent " + uid);
        // Ends as a kill right after the app heard "sent" would.
        if (count >= exitAfter)
            std::_Exit(0);
    }

    static void Say(const std::string& line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::atomic<int> received{0}, acks{0};
    int exitAfter = 0;  // set before the sends
    std::atomic<int32_t> connectCode{-1};
    std::atomic<bool> connected{false};
};

bool WaitFor(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int64_t SyncTime()
{
    int64_t time = 0;
    GetMessageStore().GetSyncTime(time);
    return time;
}

// The core's text content "<word> <i>".
std::string TextContent(const std::string& word, size_t i)
{
    return "{\"content\":\"" + word + " " + std::to_string(i) + "\"}";
}

// Texts "<word> 0" ... "<word> count-1" saved as sending to peer-1; their rows.
std::vector<int64_t> SaveTexts(const std::string& word, int64_t count)
{
    std::vector<int64_t> rows;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        rows.push_back(SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", TextContent(word, i).c_str(), false, 1, 10, 0));
    return rows;
}

// Sends the texts SaveTexts saved, in their rows.
void SendTexts(const std::string& word, const std::vector<int64_t>& rows, Listener& listener)
{
    for (size_t i = 0; i < rows.size(); ++i)
        SendMessage("peer-1", 1, 3, "ZV:TxtMsg", TextContent(word, i).c_str(), "", "", rows[i], &listener, false);
}

std::atomic<bool> g_endingWithChannel{false};
// Ending while a message comes: the publishes the socket's handler was handed (reached by the
// network thread after every static's end, so never one of them).
std::atomic<bool> g_receiving{false};
std::atomic<int>& g_publishes = *new std::atomic<int>(0);

// Registered before any static of the core is made, so it runs after all their destructors:
// the channel's thread still at work then must find what it touches.
__attribute__((constructor(101))) void LastAtExit()
{
    std::atexit([] {
        if (!g_endingWithChannel)
            return;
        // A message that reaches the channel now goes to the socket's publish handler.
        if (g_receiving) {
            Listener::Say("exiting");
            if (!WaitFor([] { return g_publishes.load() > 0; }, 30))
                Listener::Say("nothing received");
        }
        // As a late command would: through the current channel first.
        DestroyChannel(2);
        Disconnect(2);
        const bool ended = WaitFor([] { return LiveChannelThreads() == 0; }, 30);
        Listener::Say(ended ? "ended" : "still running");
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <storage> <port> sync <newest>|send <count> [stay]|open|end closing|sending\n",
                     argv[0]);
        return 2;
    }
    const std::string storage = argv[1];
    const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
    const std::string mode = argv[3];
    const int64_t value = argc > 4 ? std::atoll(argv[4]) : 0;

    Listener listener;
    InitClient("crash-key", "farmlink", "device-1", storage.c_str(), storage.c_str());
    SetMessageListener(&listener);
    RegisterMessageType("ZV:TxtMsg", 3);
    Connect("token-1", "127.0.0.1", port, &listener, false);
    if (!WaitFor([&] { return listener.connected.load(); }, 10) || listener.connectCode != 0) {
        Listener::Say("connect failed");
        return 1;
    }
    int result = 0;
    if (mode == "sync") {
        if (!WaitFor([&] { return SyncTime() >= value && !CurrentClient()->Syncing(); }, 60))
            result = 1;
        Listener::Say(result == 0 ? "done" : "stalled");
    } else if (mode == "send") {
        if (argc > 5 && std::string(argv[5]) == "exit")
            listener.exitAfter = static_cast<int>(value);
        const std::vector<int64_t> rows = SaveTexts("留言", value);
        Listener::Say("saved");
        SendTexts("留言", rows, listener);
        if (!WaitFor([&] { return listener.acks >= value; }, 60))
            result = 1;
        Listener::Say(result == 0 ? "acked" : "not acked");
        if (argc > 5 && std::string(argv[5]) == "stay") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    } else if (mode == "end") {
        g_endingWithChannel = true;
        if (argc > 4 && std::string(argv[4]) == "closing") {
            Disconnect(2);
        } else if (argc > 4 && std::string(argv[4]) == "receiving") {
            // What the socket hands its publish handler, counted as it is handed over.
            g_receiving = true;
            SetPublishHandler(
                [](const std::string&, const std::string&, int, const uint8_t*, size_t, const IncomingPublishInfo&) {
                    ++g_publishes;
                    return true;
                });
        } else {
            SendTexts("收尾", SaveTexts("收尾", 3), listener);
        }
        std::exit(0);
    } else {
        Listener::Say("open");
    }
    Disconnect(2);
    WaitFor([] { return LiveChannelThreads() == 0; }, 10);
    ResetCurrentClient();
    GetMessageStore().CloseMessageStore();
    return result;
}
