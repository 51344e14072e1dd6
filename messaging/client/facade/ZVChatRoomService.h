#pragma once
// Chat rooms: joining (the facade keeps the room in its chatRoomList and runs the
// heartbeat while the list is not empty), leaving (the room's stored messages go first,
// whatever the server answers) and the room's member count and members. The facade
// learns of each join and leave with the token generation it was asked under, and
// touches its list on the main queue only, not at all once that token is gone.

#include "messaging/client/facade/ZVRequestBridges.h"

#include <QString>

#include <functional>
#include <memory>

class ZVClientState;
class ZVStoreService;

class ZVChatRoomService {
public:
    static constexpr int kMaxJoinMessages = 50;

    // A room joined (`joined`) or left under the generation `epoch`; any thread.
    using RoomChanged = std::function<void(quint64 epoch, const QString& roomId, bool joined)>;
    // Requests are asked under the generation `state` holds; a room left clears its
    // messages in `store`. The core outlives the service.
    ZVChatRoomService(ZVCore& core, const std::shared_ptr<const ZVClientState>& state,
                      std::weak_ptr<ZVStoreService> store, RoomChanged roomChanged);

    void joinChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void joinExistChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error);
    // `count` below 1 asks for no members; `order` 1 oldest first, anything else as given.
    void getChatRoomInfo(const QString& roomId, int count, int order, ZVChatRoomInfoListener::Success success,
                         ZVErrorBlock error);

    // Below 0: -1 (pull nothing); above 50: 50.
    static int clampMessageCount(int count) { return count < 0 ? -1 : std::min(count, kMaxJoinMessages); }

private:
    // The token generation a request is asked under.
    using EpochReader = std::function<quint64()>;
    // Clears a conversation's stored messages (type, target).
    using Clear = std::function<void(int type, const QString& targetId)>;

    void join(const QString& roomId, int messageCount, bool existing, std::function<void()> success,
              ZVErrorBlock error);
    ZVCore& core_;
    EpochReader epoch_;
    Clear clearMessages_;
    RoomChanged roomChanged_;
};
