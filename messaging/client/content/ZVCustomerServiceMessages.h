#pragma once
// Customer-service signalling: the visitor handshake and evaluation (sent only), the
// service's handshake answer, update and end (received only), change-mode request and
// answer, suspend and evaluation request; and the records they carry. None is stored,
// none writes "user" or "extra".

#include "messaging/client/content/ZVMessageContent.h"

#include <QList>
#include <QStringList>

#include <functional>

class ZVCustomerServiceGroupItem {
public:
    ZVText groupId, name;
    bool online = false;
};

class ZVEvaluateItem {
public:
    ZVText describe;
    qint32 value = 0;
};

// The visitor sent in the handshake: "userInfo" (only when not empty), "contactInfo" and
// "requestInfo" (always), each field under its own name when present.
class ZVCustomerServiceInfo {
public:
    ZVText userId, nickName, loginName, name, grade, gender, birthday, age, profession, portraitUrl, province, city,
        memo;
    ZVText mobileNo, email, address, QQ, weibo, weixin;
    ZVText page, referrer, enterUrl, skillId;
    std::optional<QStringList> listUrl;
    ZVText define;

    QByteArray encode() const;
};

// Handed to the app when a session starts.
class ZVCustomerServiceConfig {
public:
    bool isBlack = false;
    ZVText companyName, companyUrl;
    bool robotSessionNoEva = false, humanSessionNoEva = false;
    QList<ZVEvaluateItem> humanEvaluateItems;
};

class ZVCustomerServiceSession {
public:
    ZVText uid, cid, pid;
    bool isQuited = false;
    QList<ZVCustomerServiceGroupItem> groupList;
    qint32 type = 0;
    ZVText robotName, robotLogo, robotHelloWord;
    std::function<void(int mode)> modeTypeBlock;
    std::function<void(const ZVCustomerServiceConfig&)> successBlock;
    std::function<void(int code, const QString& text)> errorBlock;
    std::function<void(const QString& dialogueId)> pullEvaluationBlock;
    std::function<void(const QList<ZVCustomerServiceGroupItem>&)> selectGroupBlock;
    std::function<void(const QString& text)> quitBlock;
};

class ZVCSHandShakeMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsHs", 0)

public:
    std::shared_ptr<ZVCustomerServiceInfo> info;
    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>&) override { }
};

// Values are read as they stand: texts only when texts, integers and booleans from
// numbers, true/false or texts holding a number; values of other types are skipped.
class ZVCSHandShakeResponseMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsHsR", 0)

public:
    qint32 code = 0;
    ZVText msg, cid, uid, pid, companyName;
    bool isBlack = false;
    qint32 type = 0;
    ZVText robotName, robotLogo, robotHelloWord;
    bool requiredChangMode = false, robotSessionNoEva = false, humanSessionNoEva = false;
    QList<ZVCustomerServiceGroupItem> groupList;
    QList<ZVEvaluateItem> humanEvaluationItems;

    void decodeWithData(const std::optional<QByteArray>& body) override;
};

class ZVCSTerminateMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsEnd", 0)

public:
    qint32 code = 0;
    ZVText msg, cid;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

class ZVCSUpdateMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsUpdate", 0)

public:
    ZVText cid;
    qint32 serviceStatus = 0;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// Sent only, never registered.
class ZVCSEvaluateMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsEva", 0)

public:
    ZVText uid, cid, pid;
    qint32 source = 0;
    ZVText suggest;
    bool isRobotResolved = false;
    qint32 type = 0;
    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>&) override { }
};

class ZVCSChangeModeMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CSCha", 0)

public:
    ZVText uid, cid, pid, groupid;
    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>&) override { }
};

class ZVCSSuspendMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsSp", 0)

public:
    ZVText uid, cid, pid;
    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>&) override { }
};

class ZVCSChangeModeResponseMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsChaR", 0)

public:
    qint32 result = 0;
    ZVText errMsg;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

class ZVCSPullEvaluateMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CsPullEva", 0)

public:
    ZVText evaluateId;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};
