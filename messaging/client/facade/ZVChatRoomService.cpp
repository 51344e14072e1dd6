#include "messaging/client/facade/ZVChatRoomService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/core/api/ResultCodes.h"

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
    auto c = client_.lock();
    if (!c)
        return;
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    const int count = clampMessageCount(messageCount);
    std::weak_ptr<ZVIMClient> weak = client_;
    const quint64 epoch = c->epoch();
    auto* listener = new ZVChatRoomOperationListener(
        [weak, epoch, roomId, success] {
            if (auto c = weak.lock())
                c->onMainInEpoch(epoch, [roomId](ZVIMClient& c) { c.chatRoomJoined(roomId); });
            if (success)
                success();
        },
        std::move(error));
    const QByteArray id = roomId.toUtf8();
    if (existing)
        c->core().JoinExistChatRoom(id.constData(), 4, count, listener);
    else
        c->core().JoinChatRoom(id.constData(), 4, count, listener, false);
}

void ZVChatRoomService::quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error)
{
    auto c = client_.lock();
    if (!c)
        return;
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    auto* listener = new ZVChatRoomOperationListener(std::move(success), std::move(error));
    // Leaving forgets the room here whatever the server answers.
    c->clearMessages(4, roomId);
    c->onMainInEpoch(c->epoch(), [roomId](ZVIMClient& c) { c.chatRoomLeft(roomId); });
    c->core().QuitChatRoom(roomId.toUtf8().constData(), 4, listener);
}

void ZVChatRoomService::getChatRoomInfo(const QString& roomId, int count, int order,
                                        ZVChatRoomInfoListener::Success success, ZVErrorBlock error)
{
    auto c = client_.lock();
    if (!c)
        return;
    if (roomId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    int mark = 0;
    int sentCount = 0, sentOrder = 0;
    if (count >= 1) {
        sentCount = count;
        sentOrder = order;
        mark = order == 1 ? 1 : 2;
    }
    c->core().QueryChatRoomInfo(roomId.toUtf8().constData(), sentCount, sentOrder,
                                new ZVChatRoomInfoListener(roomId, mark, std::move(success), std::move(error)));
}
