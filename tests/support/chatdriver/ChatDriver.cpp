// A second chat client for end-to-end tests: the messaging core without screens,
// signed in with a sandbox messaging token, taking one command per line on standard
// input and printing what happens on standard output, one line each.
//
//   farmlink-chat-driver <port> <token> <home>
//   send <target> <text>        a text message     -> SENT <status> <server time ms>
//   typing <target>             "typing text"      -> TYPING <status>
//   receipt <target> <time>     read up to <time>  -> RECEIPT <status>
//   discussion <name> <id,id>   a new discussion with those members -> DISCUSSION <id>
//   write <type> <target> <text> a text in a discussion (2) or group (3) -> SENT ...
//   disconnect | connect        leave / come back  -> CONNACK <code> <user id>
//   quit
// Every message that arrives:  RECV <sender> <object name> <content>
// (in a discussion or group:    RECV-IN <type> <target> <sender> <object name> <content>)
// Message bodies go to standard output only (the test reads them); nothing is logged.
#include "messaging/core/api/EntryPoints.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex outMutex;

void say(const std::string& line)
{
    std::lock_guard lock(outMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

struct Listener : Zuvonet::MessageListener, Zuvonet::ConnectAckListener {
    void OnReceived(const Zuvonet::MessageRecord& m, int32_t, bool, bool) override
    {
        if (m.conversationType == 1)
            say("RECV " + m.senderId + " " + m.objectName + " " + m.content);
        else
            say("RECV-IN " + std::to_string(m.conversationType) + " " + m.targetId + " " + m.senderId + " " +
                m.objectName + " " + m.content);
    }
    void OnConnectAck(int32_t code, const std::string& userId) override
    {
        say("CONNACK " + std::to_string(code) + " " + userId);
    }
};

// One per send: tells the answer, then goes.
struct Ack : Zuvonet::PublishAckListener {
    explicit Ack(std::string word) : word(std::move(word)) { }
    std::string word;
    void OnPublishAck(int32_t status, const std::string&, int64_t time) override
    {
        say(word + " " + std::to_string(status) + " " + std::to_string(time));
        delete this;
    }
};

struct Made : Zuvonet::CreateDiscussionListener {
    void OnResultText(const std::string& id) override
    {
        say("DISCUSSION " + id);
        delete this;
    }
    void OnError(int32_t code) override
    {
        say("DISCUSSION-ERROR " + std::to_string(code));
        delete this;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: farmlink-chat-driver <port> <token> <home>\n");
        return 2;
    }
    const uint16_t port = uint16_t(std::atoi(argv[1]));
    const std::string token = argv[2], home = argv[3];
    static Listener listener;  // the core may call it until the process ends
    if (!Zuvonet::InitClient("chat-driver", "farmlink", "driver-device", home.c_str(), home.c_str()))
        return 3;
    for (const char* name : {"ZV:TxtMsg", "ZV:ImgMsg", "ZV:VcMsg", "ZV:ContactNtf", "ZV:DizNtf", "ZV:GrpNtf"})
        Zuvonet::RegisterMessageType(name, 3);
    Zuvonet::RegisterMessageType("ZV:TypSts", 0x10);
    Zuvonet::RegisterMessageType("ZV:ReadNtf", 0);
    Zuvonet::SetMessageListener(&listener);
    Zuvonet::Connect(token.c_str(), "127.0.0.1", port, &listener, false);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, target;
        in >> command;
        if (command == "send" && in >> target) {
            std::string text;
            std::getline(in >> std::ws, text);
            const std::string body = "{\"content\":" + jsonText(text) + "}";
            Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:TxtMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
        } else if (command == "discussion") {
            std::string name, ids;
            in >> name >> ids;
            std::vector<Zuvonet::IdSlot> slots;
            std::istringstream list(ids);
            for (std::string id; std::getline(list, id, ',');) {
                Zuvonet::IdSlot slot{};
                id.copy(slot.id, sizeof(slot.id) - 1);
                slots.push_back(slot);
            }
            Zuvonet::CreateInviteDiscussion(name.c_str(), slots.data(), int32_t(slots.size()), new Made());
        } else if (command == "write") {
            int type = 0;
            in >> type >> target;
            std::string text;
            std::getline(in >> std::ws, text);
            const std::string body = "{\"content\":" + jsonText(text) + "}";
            Zuvonet::SendMessage(target.c_str(), type, 3, "ZV:TxtMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
        } else if (command == "typing" && in >> target) {
            Zuvonet::SendMessage(target.c_str(), 1, 1, "ZV:TypSts", "{\"typingContentType\":\"ZV:TxtMsg\"}", "", "", 0,
                                 new Ack("TYPING"), false);
        } else if (command == "receipt" && in >> target) {
            long long time = 0;
            in >> time;
            const std::string body = "{\"lastMessageSendTime\":" + std::to_string(time) + ",\"type\":1}";
            Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:ReadNtf", body.c_str(), "", "", 0, new Ack("RECEIPT"),
                                 false);
        } else if (command == "disconnect") {
            Zuvonet::Disconnect(2);
            say("DISCONNECTED");
        } else if (command == "connect") {
            Zuvonet::Connect(token.c_str(), "127.0.0.1", port, &listener, false);
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            say("UNKNOWN " + command);
        }
    }
    // The core's threads are not stopped: leave without running static destructors.
    std::fflush(stdout);
    std::_Exit(0);
}
