#pragma once
// The subscribe toggle every topic screen sends: "uid", the topic id as "cid", and the
// state before the toggle as "isFocus" (true asks to unsubscribe). The service's
// "message" says "OK" or "ok" for a change made; any case counts.

#include "platform/net/RequestOwner.h"

#include <QJsonValue>
#include <QString>

#include <functional>

namespace topics {

bool focusSucceeded(const QJsonValue& reply);

// `done(true)` once the change is made, `done(false)` on a refusal or a failed request.
// The caller binds `done` to its own life.
void sendFocus(pf::RequestOwner& requests, const QString& uid, const QString& cid, bool isFocus,
               std::function<void(bool changed)> done);

}  // namespace topics
