/*
 * Turns the facade's chat room calls into core requests with conversation type 4. Join and
 * join-existing share one path, quit clears the stored room before asking the server, and room
 * info maps the caller's count and order onto the request. An empty room id fails at once with
 * kErrParameterInvalid and never reaches the core. Joins and leaves are reported through
 * roomChanged with the token generation read when the call was made.
 */
#include "messaging/client/facade/ZVChatRoomService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVStoreService.h"
#include "messaging/core/api/ResultCodes.h"

ZVChatRoomService::ZVChatRoomService(ZVCore& core, const std::shared_ptr<const ZVClientState>& state,
                                     std::weak_ptr<ZVStoreService> store, RoomChanged roomChanged)
    : core_(core),
      epoch_([state] { return state->epoch(); }),
      clearMessages_([store = std::move(store)](int type, const QString& targetId) {
          // The store is held weakly; once it is gone, clearing is skipped without any error.
          if (auto s = store.lock())
              s->clearMessages(type, targetId);
      }),
      roomChanged_(std::move(roomChanged))
{ }

void ZVChatRoomService::joinChatRoom(const QString& roomId, int messageCount, std::function<void()> success,
                                     ZVErrorBlock error)
{
    join(roomId, messageCount, false, std::move(success), std::move(error));
}

void ZVChatRoomService::joinExistChatRoom(const QString& roomId, int messageCount, std::function<void()> success,
                                          ZVErrorBlock error)
{
    join(roomId, messageCount, true, std::move(success), std::move(error));
}

void ZVChatRoomService::join(const QString& roomId, int messageCount, bool existing, std::function<void()> success,
                             ZVErrorBlock error)
{
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    const int count = clampMessageCount(messageCount);
    // The generation is read before the request goes out, so a join answered after the token
    // changed still carries the old generation and the facade can ignore it.
    const quint64 epoch = epoch_();
    auto* listener = new ZVChatRoomOperationListener(
        [changed = roomChanged_, epoch, roomId, success] {
            changed(epoch, roomId, true);
            if (success)
                success();
        },
        std::move(error));
    const QByteArray id = roomId.toUtf8();
    if (existing)
        core_.JoinExistChatRoom(id.constData(), 4, count, listener);
    else
        core_.JoinChatRoom(id.constData(), 4, count, listener, false);
}

void ZVChatRoomService::quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error)
{
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    auto* listener = new ZVChatRoomOperationListener(std::move(success), std::move(error));
    // Leaving forgets the room here whatever the server answers.
    clearMessages_(4, roomId);
    // A leave is reported at once, before any server answer and whether or not it later fails.
    roomChanged_(epoch_(), roomId, false);
    core_.QuitChatRoom(roomId.toUtf8().constData(), 4, listener);
}

void ZVChatRoomService::getChatRoomInfo(const QString& roomId, int count, int order,
                                        ZVChatRoomInfoListener::Success success, ZVErrorBlock error)
{
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    // Example: count 10 with order 1 sends 10 and 1 with mark 1. Count 10 with order 2 sends 10
    // and 2 with mark 2. Count 0 sends 0 and 0 with mark 0, whatever order was given.
    int mark = 0;
    int sentCount = 0, sentOrder = 0;
    if (count >= 1) {
        sentCount = count;
        sentOrder = order;
        mark = order == 1 ? 1 : 2;
    }
    core_.QueryChatRoomInfo(roomId.toUtf8().constData(), sentCount, sentOrder,
                            new ZVChatRoomInfoListener(roomId, mark, std::move(success), std::move(error)));
}
