#pragma once
// The registry from object names to content classes. The first class registered under a
// name keeps it. Safe to read while another thread registers (the receive path reads it
// while the location service registers from the navigation thread).

#include "messaging/client/content/ZVMessageContent.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

class ZVMessageMapper {
public:
    using Factory = std::function<std::shared_ptr<ZVMessageContent>()>;

    static ZVMessageMapper& sharedMapper();

    // Registers class T under its object name (or `identifier`); false when the name
    // already has a class (the first one stays).
    template <class T> bool registerMessageType()
    {
        return registerMessageType(typeid(T), T::getObjectName(), [] { return std::make_shared<T>(); });
    }
    template <class T> bool registerMessageType(const QString& identifier)
    {
        return registerMessageType(typeid(T), identifier, [] { return std::make_shared<T>(); });
    }
    bool registerMessageType(std::type_index cls, const QString& identifier, Factory factory);

    // The name a registered class is known by; empty when it is not registered.
    template <class T> QString messageTypeIdentifierForClass() const
    {
        return messageTypeIdentifierForClass(typeid(T));
    }
    QString messageTypeIdentifierForClass(std::type_index cls) const;
    QString messageTypeIdentifierForContent(const ZVMessageContent& content) const
    {
        return messageTypeIdentifierForClass(typeid(content));
    }

    // A new content of class T given the body, whatever the body decodes to.
    template <class T> std::shared_ptr<T> messageContentWithClass(const std::optional<QByteArray>& body) const
    {
        auto content = std::make_shared<T>();
        content->decodeWithData(body);
        return content;
    }

    // A new content of the class registered under `identifier`, given the body; none
    // for an unregistered name.
    std::shared_ptr<ZVMessageContent> messageContentWithTypeIdentifier(const QString& identifier,
                                                                       const std::optional<QByteArray>& body) const;

private:
    struct Entry {
        std::type_index cls;
        Factory factory;
    };
    mutable std::shared_mutex mutex_;
    QHash<QString, Entry> byName_;
    std::unordered_map<std::type_index, QString> byClass_;
};
