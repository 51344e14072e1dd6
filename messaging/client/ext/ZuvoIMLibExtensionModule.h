#pragma once
// What an extension module of the engine is told. Every operation has an empty default.

#include <QString>

#include <memory>

class ZVMessage;
class ZVNaviDataInfo;

class ZuvoIMLibExtensionModule {
public:
    virtual ~ZuvoIMLibExtensionModule() = default;

    virtual void destroyModule() { }
    // True takes the message away from the rest of the receive chain.
    virtual bool didHoldReceivedMessage(const std::shared_ptr<ZVMessage>& message, bool isOffline)
    {
        (void)message;
        (void)isOffline;
        return false;
    }
    virtual void setAppKey(const QString& appKey) { (void)appKey; }
    // The navigation answer, or null when there is none.
    virtual void setConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi) { (void)navi; }
    virtual void setUserId(const QString& userId) { (void)userId; }
    virtual void setCurrentToken(const QString& token) { (void)token; }
    virtual void notifyConnectionStatusChanged(int status) { (void)status; }
    virtual void notifyLogoutEvent() { }
};
