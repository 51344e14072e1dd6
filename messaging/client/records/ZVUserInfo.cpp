#include "messaging/client/records/ZVUserInfo.h"

namespace {

void put(pf::Coder& coder, const ZVText& v, const char* key)
{
    if (v)
        coder.encodeObject(*v, QLatin1String(key));
}

ZVText take(const pf::Coder& coder, const char* key)
{
    const QVariant v = coder.decodeObjectForKey(QLatin1String(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

}  // namespace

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
    return userId_ && userId_ == other.userId_ && name_ == other.name_ && portraitUri_ == other.portraitUri_;
}

void ZVUserInfo::encodeWithCoder(pf::Coder& coder) const
{
    put(coder, userId_, "userId");
    put(coder, name(), "name");
    put(coder, portraitUri_, "portraitUri");
}

void ZVUserInfo::initWithCoder(const pf::Coder& coder)
{
    userId_ = take(coder, "userId");
    name_ = take(coder, "name");
    portraitUri_ = take(coder, "portraitUri");
}
