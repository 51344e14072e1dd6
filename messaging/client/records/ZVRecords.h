#pragma once
// The small records the client hands to the app and the chat views: groups,
// discussions, the user's profile data, typing users, chat rooms, public-service
// accounts and their menus.

#include "messaging/client/base/ZVText.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class ZVGroup : public pf::Coding {
public:
    ZVGroup() = default;
    ZVGroup(ZVText groupId, ZVText groupName, ZVText portraitUri);
    ZVText groupId, groupName, portraitUri;

    // Same id (present), same name and portrait (both absent or equal).
    bool isEqual(const ZVGroup& other) const;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
};

class ZVDiscussion {
public:
    ZVDiscussion() = default;
    ZVDiscussion(ZVText discussionId, ZVText discussionName, ZVText creatorId, qint32 conversationType,
                 QStringList memberIdList, qint32 inviteStatus, qint32 msgNotificationStatus);
    ZVText discussionId, discussionName, creatorId;
    QStringList memberIdList;
    qint32 conversationType = 0;
    qint32 inviteStatus = 0;
    qint32 pushMessageNotificationStatus = 0;
};

class ZVAccountInfo {
public:
    ZVText userName, nickName, appUserId;
};

class ZVPersonalInfo {
public:
    ZVText realName, sex, birthday, age, job, portraitUri, comment;
};

class ZVContactInfo {
public:
    ZVText tel, email, address, qq, weiBo, weiXin;
};

class ZVClientInfo {
public:
    ZVText network, carrier, systemVersion, os, device, mobilePhoneManufacturers;
};

// The user's extended profile, kept on the server as one JSON text.
class ZVUserData {
public:
    std::shared_ptr<ZVPersonalInfo> personalInfo;
    std::shared_ptr<ZVAccountInfo> accountInfo;
    std::shared_ptr<ZVContactInfo> contactInfo;
    std::shared_ptr<ZVClientInfo> clientInfo;
    ZVText appVersion, extra;

    // Each present part as an object of its present fields; compact UTF-8 JSON.
    QString encode() const;
    // Never none: absent text or text that is no JSON object gives an empty record.
    // Only text values are taken; a part is present exactly when its key holds an object.
    static std::shared_ptr<ZVUserData> decodeWithJsonString(const ZVText& text);
    // True when the text is a JSON object (what a well-formed download holds).
    static bool isUserDataText(const ZVText& text);
};

// The current user's public details as the app hands them to public-service pages.
class ZVDetailUserInfo : public ZVUserInfo {
public:
    using ZVUserInfo::ZVUserInfo;
    // {"name": the stored name, or "" without one}; id and portrait stay out.
    QString jsonString() const;
};

class ZVUserTypingStatus {
public:
    ZVUserTypingStatus(ZVText userId, ZVText contentType)
        : userId(std::move(userId)), contentType(std::move(contentType))
    { }
    ZVText userId, contentType;
};

class ZVChatRoomMemberInfo {
public:
    ZVText userId;
    qint64 joinTime = 0;  // ms
};

class ZVChatRoomInfo {
public:
    ZVText targetId;
    qint32 memberOrder = 0;
    qint32 totalMemberCount = 0;
    QList<ZVChatRoomMemberInfo> memberInfoArray;
};

class ZVPublicServiceMenu {
public:
    QList<std::shared_ptr<ZVPublicServiceMenuItem>> menuItems;
};

class ZVPublicServiceProfile {
public:
    // From the account row.
    ZVText name, publicServiceId, portraitUrl;
    quint32 publicServiceType = 0;
    // From the account's content text.
    ZVText introduction;
    bool followed = false;
    bool global = false;
    std::shared_ptr<ZVPublicServiceMenu> menu;
    // Shown by the profile screen when present; no builder sets them.
    ZVText owner, ownerUrl, publicServiceTel, histroyMsgUrl, scope;

    bool isFollowed() const { return followed; }
    bool isGlobal() const { return global; }

    // Fills introduction, followed, global and (for a non-empty "menu") the menu. Absent
    // text changes nothing; text that is no JSON object is logged and changes nothing.
    void initContent(const ZVText& text);
};
