/*
 * Helpers for the content tests: encoded bodies and golden text are both parsed into JSON objects
 * before they are compared, so key order and spacing never matter. user() builds a sender record
 * from an optional id, name and portrait, and decoded<T>() fills a fresh content of type T from a
 * body.
 */
#pragma once
// Helpers of the content tests: bodies compared as parsed JSON.

#include "messaging/client/content/ZVMessageContent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

inline QJsonObject parsed(const std::optional<QByteArray>& body)
{
    // A missing body becomes an object with one marker key, so it can never equal a golden object,
    // even an empty one. Text that is not a JSON object parses to an empty object.
    return body ? QJsonDocument::fromJson(*body).object() : QJsonObject{{"<none>", true}};
}

inline QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

inline std::shared_ptr<ZVUserInfo> user(ZVText id, ZVText name = std::nullopt, ZVText portrait = std::nullopt)
{
    return std::make_shared<ZVUserInfo>(std::move(id), std::move(name), std::move(portrait));
}

template <class T> std::shared_ptr<T> decoded(const QByteArray& body)
{
    // Default-constructed, so any field the body does not set stays unset. The tests for ignored
    // input depend on this.
    auto c = std::make_shared<T>();
    c->decodeWithData(body);
    return c;
}
