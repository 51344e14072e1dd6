/*
 * Keeps a user's id, name and portrait. name() gives the stored name, else "user<id>" (id "42"
 * reads "user<42>"), else absent. Archiving writes that read name, so a nameless user with an id
 * decodes with "user<42>" as its stored name.
 */
#include "messaging/client/records/ZVUserInfo.h"

#include "messaging/client/base/CoderText.h"

ZVUserInfo::ZVUserInfo(ZVText userId, ZVText name, ZVText portrait)
    : userId_(std::move(userId)), name_(std::move(name)), portraitUri_(std::move(portrait))
{ }

ZVText ZVUserInfo::name() const
{
    if (name_ || !userId_)
        return name_;
    return QStringLiteral("user<%1>").arg(*userId_);
}

bool ZVUserInfo::isEqual(const ZVUserInfo& other) const
{
    // Two records without an id are never equal, even to themselves.
    return userId_ && userId_ == other.userId_ && name_ == other.name_ && portraitUri_ == other.portraitUri_;
}

void ZVUserInfo::encodeWithCoder(pf::Coder& coder) const
{
    zvEncodeText(coder, userId_, "userId");
    zvEncodeText(coder, name(), "name");
    zvEncodeText(coder, portraitUri_, "portraitUri");
}

void ZVUserInfo::initWithCoder(const pf::Coder& coder)
{
    userId_ = zvDecodeText(coder, "userId");
    name_ = zvDecodeText(coder, "name");
    portraitUri_ = zvDecodeText(coder, "portraitUri");
}
