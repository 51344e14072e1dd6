#pragma once
// Chat rooms: joining (the room is kept in the facade's chatRoomList and the heartbeat
// runs while the list is not empty), leaving (the room's stored messages go first,
// whatever the server answers) and the room's member count and members. The list is
// touched on the main queue only, and not at all once the token it belonged to is gone.

#include "messaging/client/facade/ZVRequestBridges.h"

#include <QString>

#include <functional>
#include <memory>

class ZVIMClient;

class ZVChatRoomService {
public:
    static constexpr int kMaxJoinMessages = 50;

    explicit ZVChatRoomService(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

    void joinChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void joinExistChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error);
    // `count` below 1 asks for no members; `order` 1 oldest first, anything else as given.
    void getChatRoomInfo(const QString& roomId, int count, int order, ZVChatRoomInfoListener::Success success,
                         ZVErrorBlock error);

    // Below 0: -1 (pull nothing); above 50: 50.
    static int clampMessageCount(int count) { return count < 0 ? -1 : std::min(count, kMaxJoinMessages); }

private:
    void join(const QString& roomId, int messageCount, bool existing, std::function<void()> success,
              ZVErrorBlock error);
    std::weak_ptr<ZVIMClient> client_;
};
