#pragma once
// A user as the engine and the chat views exchange them: id, display name, picture.
// The name never reads as absent while the id is set: without a stored name it reads
// "user<id>". A record with neither name nor id has no display name (absent).

#include "messaging/client/base/ZVText.h"
#include "platform/foundation/KeyedArchiver.h"

class ZVUserInfo : public pf::Coding {
public:
    static constexpr const char* kArchiveClass = "ZVUserInfo";

    ZVUserInfo() = default;
    ZVUserInfo(ZVText userId, ZVText name, ZVText portrait);

    const ZVText& userId() const { return userId_; }
    void setUserId(ZVText v) { userId_ = std::move(v); }
    // The stored name, else "user<id>", else absent.
    ZVText name() const;
    const ZVText& storedName() const { return name_; }
    void setName(ZVText v) { name_ = std::move(v); }
    const ZVText& portraitUri() const { return portraitUri_; }
    void setPortraitUri(ZVText v) { portraitUri_ = std::move(v); }

    // Same id (present), same stored name and portrait (both absent or equal).
    bool isEqual(const ZVUserInfo& other) const;
    bool operator==(const ZVUserInfo& other) const { return isEqual(other); }

    // "userId", "name" (as read, so with the fall-back), "portraitUri".
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

private:
    ZVText userId_, name_, portraitUri_;
};
