#pragma once
// Single pieces of data on the messaging server outside the message flow: a user's name
// and portrait, a conversation's history kept on the server, public service accounts
// (search, follow, the followed ones in the store), the user's extended data and
// profile upload, and the VoIP channel information. Refused arguments answer 33003.

#include "messaging/client/facade/ZVRequestBridges.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZVCore;

class ZVLookupService {
public:
    // Answers come on the thread the core reports on; the core outlives the service.
    explicit ZVLookupService(ZVCore& core) : core_(core) { }

    void getUserInfo(const QString& userId, ZVUserInfoOutputListener::Success success, ZVErrorBlock error);
    void getRemoteHistoryMessages(int type, const QString& targetId, qint64 recordTime, int count,
                                  ZVHistoryMessageListener::Success success, ZVErrorBlock error);
    void searchPublicService(int searchType, const QString& searchKey, ZVPublicServiceSearchListener::Success success,
                             ZVErrorBlock error);
    // Kind 7 searches business type 1, kind 8 type 2, anything else 0 (all).
    void searchPublicServiceByType(int publicServiceType, int searchType, const QString& searchKey,
                                   ZVPublicServiceSearchListener::Success success, ZVErrorBlock error);
    void subscribePublicService(int publicServiceType, const QString& publicServiceId, std::function<void()> success,
                                ZVErrorBlock error);
    void unsubscribePublicService(int publicServiceType, const QString& publicServiceId, std::function<void()> success,
                                  ZVErrorBlock error);
    void getUserData(ZVGetUserDataListener::Success success, ZVErrorBlock error);
    void syncUserData(const std::shared_ptr<ZVUserData>& data, std::function<void()> success, ZVErrorBlock error);
    void uploadUserInfoWithName(const QString& name, const QString& data, std::function<void(const QString&)> success,
                                std::function<void(int code, const QString& text)> error);
    void getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& channelExtra,
                                 std::function<void(const QString&)> success, ZVErrorBlock error);

    // From the store, on the caller's thread; none when the account is not stored.
    std::shared_ptr<ZVPublicServiceProfile> getPublicServiceProfile(int publicServiceType,
                                                                    const QString& publicServiceId);
    // Not stored: error with nothing.
    void getPublicServiceProfile(const QString& publicServiceId, int publicServiceType,
                                 std::function<void(const std::shared_ptr<ZVPublicServiceProfile>&)> success,
                                 std::function<void()> error);
    // None when no followed account is stored.
    std::optional<ZVProfiles> getPublicServiceList();

    static int businessTypeOf(int publicServiceType);

private:
    ZVCore& core_;
};
