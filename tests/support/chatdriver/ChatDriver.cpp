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
//   share-start|share-join|share-quit <target>     location sharing in a private chat,
//                               through the client's own sharing session
//   device <latitude> <longitude>                  where this device is (shared from now on)
//   quit
// Every message that arrives:  RECV <sender> <object name> <content>
// (in a discussion or group:    RECV-IN <type> <target> <sender> <object name> <content>)
// What a sharing's observer hears: SHARE-STATUS <target> <status>, SHARE-JOIN <target>
// <user>, SHARE-QUIT <target> <user>, SHARE-PLACE <target> <user> <latitude> <longitude>,
// SHARE-FAILED <target> <what>; a message it shows as its own: SHARE-SHOWS <object name>.
// Message bodies go to standard output only (the test reads them); nothing is logged.
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/api/EntryPoints.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/Location.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
        const unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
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

// The sharing of this client: the messaging client's own sessions over this core.
std::shared_ptr<ZVRealTimeLocationService> sharing;
std::shared_ptr<ZVRealTimeLocation> listenTo(const std::string& target);

struct Listener : Zuvonet::MessageListener, Zuvonet::ConnectAckListener {
    void OnReceived(const Zuvonet::MessageRecord& m, int32_t, bool, bool) override
    {
        if (sharing && m.conversationType == 1 && m.objectName.rfind("ZV:RL", 0) == 0)
            if (auto message = ZVMessage::fromRecord(m, ZVMessageMapper::sharedMapper())) {
                listenTo(m.targetId);
                sharing->onReceived(message);
            }
        if (m.conversationType == 1)
            say("RECV " + m.senderId + " " + m.objectName + " " + m.content);
        else
            say("RECV-IN " + std::to_string(m.conversationType) + " " + m.targetId + " " + m.senderId + " " +
                m.objectName + " " + m.content);
    }
    void OnConnectAck(int32_t code, const std::string& userId) override
    {
        if (code == 0 && sharing)
            sharing->setCurrentUserId(QString::fromStdString(userId));
        say("CONNACK " + std::to_string(code) + " " + userId);
    }
};

// A send's answer to the session's blocks, then goes.
struct SharingAck : Zuvonet::PublishAckListener {
    ZVRealTimeLocationService::SendSuccess success;
    ZVRealTimeLocationService::SendError error;
    void OnPublishAck(int32_t status, const std::string&, int64_t) override
    {
        if (status == 0 && success)
            success(0);
        else if (status != 0 && error)
            error(status, 0);
        delete this;
    }
};

struct SharingHeard : ZVRealTimeLocationObserver {
    std::string target;
    void onRealTimeLocationStatusChange(int status) override
    {
        say("SHARE-STATUS " + target + " " + std::to_string(status));
    }
    void onParticipantsJoin(const QString& id) override { say("SHARE-JOIN " + target + " " + id.toStdString()); }
    void onParticipantsQuit(const QString& id) override { say("SHARE-QUIT " + target + " " + id.toStdString()); }
    void onReceiveLocation(const pf::Location& l, const QString& id) override
    {
        say("SHARE-PLACE " + target + " " + id.toStdString() + " " + QString::number(l.latitude).toStdString() + " " +
            QString::number(l.longitude).toStdString());
    }
    void onUpdateLocationFailed(const QString& d) override { say("SHARE-FAILED " + target + " " + d.toStdString()); }
    void onStartRealTimeLocationFailed(qint64) override { say("SHARE-FAILED " + target + " start"); }
};

// The send service and receive bridge of the sharing.
struct SharingClient : ZVMessageSender, ZVLocalMessageDelivery {
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& target, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& push, const std::optional<QString>&,
                                           SendSuccess success, SendError error) override
    {
        auto* ack = new SharingAck;
        ack->success = std::move(success);
        ack->error = std::move(error);
        const QByteArray body = content->encode().value_or(QByteArray("{}"));
        const int kind = (content->flag() & ZVMessageContent::kStatus) ? 1 : 3;
        Zuvonet::SendMessage(target.toUtf8().constData(), type, kind, content->objectName().toUtf8().constData(),
                             body.constData(), push.value_or(QString()).toUtf8().constData(), "", 0, ack, false);
        return std::make_shared<ZVMessage>(type, target, ZVMessage::Send, 0, content);
    }
    void DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool) override
    {
        say("SHARE-SHOWS " + message->objectName.value_or(QString()).toStdString());
    }
    // Not used by the sharing.
    std::shared_ptr<ZVMessage> insertOutgoingMessage(int, const QString&, int, std::shared_ptr<ZVMessageContent>,
                                                     qint64) override
    {
        return nullptr;
    }
    std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage>, const std::optional<QString>&,
                                                const std::optional<QString>&, const std::optional<QString>&,
                                                SendSuccess, SendError) override
    {
        return nullptr;
    }
};

void setUpSharing()
{
    for (const auto& [name, flag] : std::vector<std::pair<const char*, int>>{
             {"ZV:RLStart", 3}, {"ZV:RLQuit", 0}, {"ZV:RL", 0}, {"ZV:RLJoin", 0}, {"ZV:RLEnd", 3}})
        Zuvonet::RegisterMessageType(name, flag);
    auto& mapper = ZVMessageMapper::sharedMapper();
    mapper.registerMessageType<ZVRealTimeLocationStartMessage>();
    mapper.registerMessageType<ZVRealTimeLocationQuitMessage>();
    mapper.registerMessageType<ZVRealTimeLocationStatusMessage>();
    mapper.registerMessageType<ZVRealTimeLocationJoinMessage>();
    mapper.registerMessageType<ZVRealTimeLocationEndMessage>();
    // No send service here: the core sends straight away; the user's own messages are printed.
    static auto client = std::make_shared<SharingClient>();
    sharing = std::make_shared<ZVRealTimeLocationService>(ZVRealTimeLocationService::Hooks(),
                                                          std::weak_ptr<ZVDiscussionReader>(), client,
                                                          std::weak_ptr<ZVMessageStore>(), client.get());
    // No bridge here: this listener stands for it and hands the sharing contents over.
    static ZVReceiveMessageListener bridge;
    sharing->initWithReceiveMessageListener(&bridge);
    // The client's settings, but a place every second: tests need not wait five.
    sharing->configure(true, {1, 2}, 5, 1.0, 50.0);
}

// The target's session, with an observer that prints, on first use (any thread).
std::shared_ptr<ZVRealTimeLocation> listenTo(const std::string& target)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<SharingHeard>> observers;
    auto s = sharing->getRealTimeLocation(1, QString::fromStdString(target));
    std::lock_guard lock(mutex);
    auto& heard = observers[target];
    if (!heard) {
        heard = std::make_shared<SharingHeard>();
        heard->target = target;
        s->addRealTimeLocationObserver(heard);
    }
    return s;
}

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
        httplib::MultipartFormDataItems items = {
            {"token", token, "", ""}, {"key", key, "", ""}, {"file", picture, key, "image_jpeg"}};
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

Listener listener;  // the core may call it until the process ends

}  // namespace

void readCommands(const std::string& token, uint16_t port, const std::string& uploadHost, int uploadPort);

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
    const int uploadPort =
        upload.find(':') == std::string::npos ? 80 : std::atoi(upload.substr(upload.find(':') + 1).c_str());
    qputenv("FARMLINK_HOME", QByteArray::fromStdString(home));
    // The sharing's timers and device run on this event loop; commands come on a thread.
    QCoreApplication app(argc, argv);
    ZVLogger::sharedLogger().setConsoleLogLevel(100);
    pf::LocationDevice::shared().configure(
        QJsonObject{{"authorization", "whenInUse"}, {"latitude", 31.7}, {"longitude", 117.3}});
    if (!Zuvonet::InitClient("chat-driver", "farmlink", "driver-device", home.c_str(), home.c_str()))
        return 3;
    for (const char* name :
         {"ZV:TxtMsg", "ZV:ImgMsg", "ZV:VcMsg", "ZV:LBSMsg", "ZV:FileMsg", "ZV:ContactNtf", "ZV:DizNtf", "ZV:GrpNtf"})
        Zuvonet::RegisterMessageType(name, 3);
    Zuvonet::RegisterMessageType("ZV:TypSts", 0x10);
    Zuvonet::RegisterMessageType("ZV:ReadNtf", 0);
    setUpSharing();
    Zuvonet::SetMessageListener(&listener);
    Zuvonet::Connect(token.c_str(), "127.0.0.1", port, &listener, false);
    std::thread commands([=] { readCommands(token, port, uploadHost, uploadPort); });
    commands.detach();
    return app.exec();
}

void readCommands(const std::string& token, uint16_t port, const std::string& uploadHost, int uploadPort)
{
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
            std::vector<Zuvonet::IdSlot> members;
            std::istringstream list(ids);
            for (std::string id; std::getline(list, id, ',');) {
                Zuvonet::IdSlot slot{};
                id.copy(slot.id, sizeof(slot.id) - 1);
                members.push_back(slot);
            }
            Zuvonet::CreateInviteDiscussion(name.c_str(), members.data(), int32_t(members.size()), new Made());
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
            const std::string body =
                "{\"latitude\":" + lat + ",\"longitude\":" + lon + ",\"poi\":" + jsonText(name) + ",\"content\":\"\"}";
            Zuvonet::SendMessage(target.c_str(), 1, 3, "ZV:LBSMsg", body.c_str(), "", "", 0, new Ack("SENT"), false);
        } else if (command == "share-start" && in >> target) {
            listenTo(target)->startRealTimeLocation();
        } else if (command == "share-join" && in >> target) {
            listenTo(target)->joinRealTimeLocation();
        } else if (command == "share-quit" && in >> target) {
            listenTo(target)->quitRealTimeLocation();
        } else if (command == "device") {
            double latitude = 0, longitude = 0;
            in >> latitude >> longitude;
            pf::LocationDevice::shared().configure(
                QJsonObject{{"authorization", "whenInUse"}, {"latitude", latitude}, {"longitude", longitude}});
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
