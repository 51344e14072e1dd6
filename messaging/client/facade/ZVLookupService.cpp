/*
 * Turns each lookup into one call on the core, which is handed a newly made listener carrying the
 * caller's success and error callbacks; answers come back through that listener, not through this
 * class. getUserInfo and syncUserData refuse empty input at once, on the caller's thread, with
 * kErrParameterInvalid, and the core is never reached. The public service profile and the followed
 * list are read synchronously from the core's store into ZVPublicServiceProfile and ZVProfiles
 * values. The callback form of the profile lookup only wraps the synchronous one.
 */
#include "messaging/client/facade/ZVLookupService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/core/api/ResultCodes.h"

#include <vector>

namespace {
// Builds the QString from the std::string's bytes as UTF-8 with an explicit length, so bytes past
// an embedded zero are kept; every text field copied out of a store row goes through it.
QString lookupText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

int ZVLookupService::businessTypeOf(int publicServiceType)
{
    // Traced: businessTypeOf(8) fails the first test, passes the second and returns 2;
    // businessTypeOf(9), 0 or a negative value falls through both tests to 0.
    return publicServiceType == 7 ? 1 : publicServiceType == 8 ? 2 : 0;
}

void ZVLookupService::getUserInfo(const QString& userId, ZVUserInfoOutputListener::Success success, ZVErrorBlock error)
{
    // An empty id makes no listener and calls error before this method returns; a null error
    // callback leaves the call silent.
    if (userId.isEmpty()) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    // The listener is created with new and passed to the core; this service keeps no pointer to
    // it. The UTF-8 buffer from toUtf8() lives only until the end of this statement.
    core_.GetUserInfo(userId.toUtf8().constData(), new ZVUserInfoOutputListener(std::move(success), std::move(error)));
}

void ZVLookupService::getRemoteHistoryMessages(int type, const QString& targetId, qint64 recordTime, int count,
                                               ZVHistoryMessageListener::Success success, ZVErrorBlock error)
{
    // The arguments reach the core as given: no check is made on the target, the record time or
    // the count.
    core_.GetRemoteHistoryMessages(targetId.toUtf8().constData(), type, recordTime, count,
                                   new ZVHistoryMessageListener(std::move(success), std::move(error)));
}

void ZVLookupService::searchPublicService(int searchType, const QString& searchKey,
                                          ZVPublicServiceSearchListener::Success success, ZVErrorBlock error)
{
    // A plain search passes business type 0, the same value businessTypeOf gives for kinds other
    // than 7 and 8.
    core_.SearchPublicService(searchKey.toUtf8().constData(), 0, searchType,
                              new ZVPublicServiceSearchListener(std::move(success), std::move(error)));
}

void ZVLookupService::searchPublicServiceByType(int publicServiceType, int searchType, const QString& searchKey,
                                                ZVPublicServiceSearchListener::Success success, ZVErrorBlock error)
{
    core_.SearchPublicService(searchKey.toUtf8().constData(), businessTypeOf(publicServiceType), searchType,
                              new ZVPublicServiceSearchListener(std::move(success), std::move(error)));
}

void ZVLookupService::subscribePublicService(int publicServiceType, const QString& publicServiceId,
                                             std::function<void()> success, ZVErrorBlock error)
{
    // Follow and unfollow share one core call and differ only in the boolean: true here, false in
    // unsubscribePublicService.
    core_.SubscribePublicService(publicServiceId.toUtf8().constData(), publicServiceType, true,
                                 new ZVPublicServiceSubscribeListener(std::move(success), std::move(error)));
}

void ZVLookupService::unsubscribePublicService(int publicServiceType, const QString& publicServiceId,
                                               std::function<void()> success, ZVErrorBlock error)
{
    core_.SubscribePublicService(publicServiceId.toUtf8().constData(), publicServiceType, false,
                                 new ZVPublicServiceSubscribeListener(std::move(success), std::move(error)));
}

void ZVLookupService::getUserData(ZVGetUserDataListener::Success success, ZVErrorBlock error)
{
    core_.DownloadUserData(new ZVGetUserDataListener(std::move(success), std::move(error)));
}

void ZVLookupService::syncUserData(const std::shared_ptr<ZVUserData>& data, std::function<void()> success,
                                   ZVErrorBlock error)
{
    // A null data pointer is refused at once with kErrParameterInvalid. Otherwise the uploaded
    // text is whatever data->encode() returns.
    if (!data) {
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    core_.UploadUserData(data->encode().toUtf8().constData(),
                         new ZVSetUserDataListener(std::move(success), std::move(error)));
}

void ZVLookupService::uploadUserInfoWithName(const QString& name, const QString& data,
                                             std::function<void(const QString&)> success,
                                             std::function<void(int code, const QString& text)> error)
{
    // The third argument is 1 for every upload made through this method; the error callback
    // receives both a code and a text.
    core_.UploadUserInfo(name.toUtf8().constData(), data.toUtf8().constData(), 1,
                         new ZVUploadUserInfoResultListener(std::move(success), std::move(error)));
}

void ZVLookupService::getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& channelExtra,
                                              std::function<void(const QString&)> success, ZVErrorBlock error)
{
    core_.GetVoIPMediaChannelInfo(type, channelId.toUtf8().constData(), channelExtra.toUtf8().constData(),
                                  new ZVGetVoIPMediaChannelInfoListener(std::move(success), std::move(error)));
}

std::shared_ptr<ZVPublicServiceProfile> ZVLookupService::getPublicServiceProfile(int publicServiceType,
                                                                                 const QString& publicServiceId)
{
    // An empty id returns nullptr without reading the store. The callback form below then reports
    // this through error.
    if (publicServiceId.isEmpty())
        return nullptr;
    Zuvonet::UserRecord row;
    // The row is used only when GetStoredUserInfo returns true; an account that is not stored
    // gives nullptr.
    if (!core_.GetStoredUserInfo(publicServiceId.toUtf8().constData(), publicServiceType, row))
        return nullptr;
    auto p = std::make_shared<ZVPublicServiceProfile>();
    p->publicServiceId = lookupText(row.userId);
    p->name = lookupText(row.name);
    p->portraitUrl = lookupText(row.portraitUrl);
    // The row's stored conversation type is copied into publicServiceType as an unsigned value.
    p->publicServiceType = quint32(row.conversationType);
    // initContent runs only when the row has settings text; with empty settings the profile keeps
    // only the id, name, portrait and type set above.
    if (!row.settings.empty())
        p->initContent(lookupText(row.settings));
    return p;
}

void ZVLookupService::getPublicServiceProfile(
    const QString& publicServiceId, int publicServiceType,
    std::function<void(const std::shared_ptr<ZVPublicServiceProfile>&)> success, std::function<void()> error)
{
    // error takes no arguments, so an empty id and an account missing from the store look the same
    // to the caller.
    if (auto p = getPublicServiceProfile(publicServiceType, publicServiceId)) {
        if (success)
            success(p);
    } else if (error) {
        error();
    }
}

std::optional<ZVProfiles> ZVLookupService::getPublicServiceList()
{
    std::vector<Zuvonet::AccountRecord> rows;
    // A failed read gives nullopt. A successful read with no rows gives an empty ZVProfiles, not
    // nullopt.
    if (!core_.GetPublicServiceList(rows))
        return std::nullopt;
    ZVProfiles out;
    for (const auto& r : rows)
        out.append(zvProfileFromAccount(r));
    return out;
}
