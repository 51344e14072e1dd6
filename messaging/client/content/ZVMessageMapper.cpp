/*
 * Keeps one process-wide registry linking an object name to a content class and its factory, and
 * each class back to its name, both guarded by one reader-writer lock. Registering takes the lock
 * exclusively and lookups share it.
 */
#include "messaging/client/content/ZVMessageMapper.h"

#include <mutex>

ZVMessageMapper& ZVMessageMapper::sharedMapper()
{
    // Allocated once and never deleted, so the returned reference stays valid for the rest of the
    // process; the function-local static makes the first construction thread-safe.
    static ZVMessageMapper* m = new ZVMessageMapper;
    return *m;
}

bool ZVMessageMapper::registerMessageType(std::type_index cls, const QString& identifier, Factory factory)
{
    if (identifier.isEmpty() || !factory)
        return false;
    std::unique_lock lock(mutex_);
    // A taken name is refused before either map changes. If the class already has a name, emplace
    // keeps that earlier entry, so byClass_ answers with the first name the class got.
    if (byName_.contains(identifier))
        return false;
    byName_.insert(identifier, Entry{cls, std::move(factory)});
    byClass_.emplace(cls, identifier);
    return true;
}

QString ZVMessageMapper::messageTypeIdentifierForClass(std::type_index cls) const
{
    std::shared_lock lock(mutex_);
    auto it = byClass_.find(cls);
    return it == byClass_.end() ? QString() : it->second;
}

std::shared_ptr<ZVMessageContent>
ZVMessageMapper::messageContentWithTypeIdentifier(const QString& identifier,
                                                  const std::optional<QByteArray>& body) const
{
    Factory factory;
    {
        std::shared_lock lock(mutex_);
        auto it = byName_.constFind(identifier);
        if (it == byName_.constEnd())
            return nullptr;
        factory = it->factory;
    }
    // The copied factory runs after the lock is released; a null result is returned as is, without
    // decoding.
    auto content = factory();
    if (content)
        content->decodeWithData(body);
    return content;
}
