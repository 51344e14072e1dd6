// A second chat client for end-to-end tests: the messaging core without screens,
// signed in with a sandbox messaging token, taking one command per line on standard
// input and printing what happens on standard output, one line each.
//
//   farmlink-chat-driver <port> <token> <home> [<upload host:port>]
//   send <target> <text>        a text message     -> SENT <status> <server time ms>
//   typing <target>             "typing text"      -> TYPING <status>
//   receipt <target> <time>     read up to <time>  -> RECEIPT <status>
//   discussion <name> <id,id>   a new discussion with those members -> DISCUSSION <id>
//   write <type> <target> <text> a text in a discussion (2) or group (3) -> SENT ...
//   picture <target> <jpeg file> <thumbnail jpeg file>
//                               uploaded through the upload host, then sent -> SENT ...
//                               (a failed step: PICTURE-ERROR <code>)
//   voice <target> <amr file> <seconds>                 -> SENT ...
//   place <target> <latitude> <longitude> <name>        -> SENT ...
//   disconnect | connect        leave / come back  -> CONNACK <code> <user id>
//   quit
// Every message that arrives:  RECV <sender> <object name> <content>
// (in a discussion or group:    RECV-IN <type> <target> <sender> <object name> <content>)
// Message bodies go to standard output only (the test reads them); nothing is logged.
#include "messaging/core/api/EntryPoints.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

std::string base64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    return out;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of "key":"..." in a flat JSON answer (enough for the upload host's reply).
std::string jsonField(const std::string& json, const std::string& key)
{
    const std::string start = "\"" + key + "\":\"";
    const size_t at = json.find(start);
    if (at == std::string::npos)
        return {};
    const size_t from = at + start.size(), to = json.find('"', from);
    return to == std::string::npos ? std::string() : json.substr(from, to - from);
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

// A picture's road: upload token, the upload, the download address, the message.
struct PictureSend {
    std::string target, picture, thumbnail, uploadHost;
    int uploadPort = 0;

    struct Step : Zuvonet::TokenListener {
        Step(PictureSend* send, bool token) : send(send), token(token) { }
        PictureSend* send;
        bool token;
        void OnToken(int32_t status, const std::string& text) override
        {
            auto* s = send;
            const bool isToken = token;
            delete this;
            if (status != 0)
                return s->fail(status);
            if (isToken)
                s->upload(text);
            else
                s->sendWith(text);
        }
    };
    void start() { Zuvonet::GetUploadToken(1, new Step(this, true)); }
    void upload(const std::string& token)
    {
        httplib::Client http(uploadHost, uploadPort);
        const std::string key = "image_jpeg__ZV-driver_" + std::to_string(std::rand() % 10000);
        httplib::MultipartFormDataItems items = {{"token", token, "", ""}, {"key", key, "", ""},
                                                 {"file", picture, key, "image_jpeg"}};
        auto res = http.Post("/", items);
        const std::string name = res && res->status == 200 ? jsonField(res->body, "name") : std::string();
        if (name.empty())
            return fail(30002);
        Zuvonet::GetDownloadUrl(1, name.c_str(), "", new Step(this, false));
    }
    void sendWith(const std::string& url)
    {
        const std::string body = "{\"content\":\"" + base64(thumbnail) + "\",\"imageUri\":" + jsonText(url) + "}";
        Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:ImgMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
        delete this;
    }
    void fail(int code)
    {
        say("PICTURE-ERROR " + std::to_string(code));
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
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: farmlink-chat-driver <port> <token> <home> [<upload host:port>]\n");
        return 2;
    }
    const uint16_t port = uint16_t(std::atoi(argv[1]));
    const std::string token = argv[2], home = argv[3];
    const std::string upload = argc == 5 ? argv[4] : "";
    const std::string uploadHost = upload.substr(0, upload.find(':'));
    const int uploadPort = upload.find(':') == std::string::npos ? 80 : std::atoi(upload.substr(upload.find(':') + 1).c_str());
    static Listener listener;  // the core may call it until the process ends
    if (!Zuvonet::InitClient("chat-driver", "farmlink", "driver-device", home.c_str(), home.c_str()))
        return 3;
    for (const char* name : {"ZV:TxtMsg", "ZV:ImgMsg", "ZV:VcMsg", "ZV:LBSMsg", "ZV:FileMsg", "ZV:ContactNtf", "ZV:DizNtf",
                             "ZV:GrpNtf"})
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
        } else if (command == "picture" && in >> target) {
            std::string picture, thumbnail;
            in >> picture >> thumbnail;
            auto* send = new PictureSend{target, fileBytes(picture), fileBytes(thumbnail), uploadHost, uploadPort};
            send->start();
        } else if (command == "voice" && in >> target) {
            std::string amr;
            long long seconds = 0;
            in >> amr >> seconds;
            const std::string body =
                "{\"content\":\"" + base64(fileBytes(amr)) + "\",\"duration\":" + std::to_string(seconds) + "}";
            Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:VcMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
        } else if (command == "place" && in >> target) {
            std::string lat, lon, name;
            in >> lat >> lon;
            std::getline(in >> std::ws, name);
            const std::string body = "{\"latitude\":" + lat + ",\"longitude\":" + lon + ",\"poi\":" + jsonText(name) +
                                     ",\"content\":\"\"}";
            Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:LBSMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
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
