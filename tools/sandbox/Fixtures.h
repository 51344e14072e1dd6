#pragma once
// What every handler uses: a request's fields, the usual replies, and the fixture
// files' per-request variants.

#include "tests/support/FakeApiServer.h"
#include "tools/sandbox/Sandbox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace sandbox {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

// A body value as text (numbers too), else the query's, empty when missing.
QString field(const LoggedRequest& r, const char* key);
// Whether `r` is a main API call (the variety finder's host too) naming a module.
bool isApiCall(Host host, const LoggedRequest& r);
// Whether `r` is the main API call `module`/`action`.
bool isCall(const LoggedRequest& r, const char* module, const char* action);

StubReply jsonReply(const QJsonObject& o);
StubReply message(const char* text);
StubReply notFound();
// A changed fixture answer served as it was (its content type too).
StubReply sameKind(const QJsonObject& o, const StubReply& served);
// The object of a fixture's answer that a handler may add to: a 200 with a JSON object.
std::optional<QJsonObject> answerObject(const StubReply& reply);

// A toggle the service keeps: `set` holds `key` afterwards when it did not before.
template <class Set, class Key> bool flip(Set& set, const Key& key)
{
    if (set.erase(key))
        return false;
    set.insert(key);
    return true;
}

// One path component of a fixture: letters, digits, "_", "-" and inner dots only, and
// no device name ("CON", "nul.png").
bool safeComponent(const QString& s);
// Request parts in a log line, with nothing that would fake a line of its own.
QString printable(QString s);
QString randomToken();
// The host's folder under the data folder.
const char* hostDir(Host h);

// A fixture object with "_variants" answers per request: the "reply" of the first
// variant whose "when" fields (query or body values, compared as text) all match,
// else its "_default" reply, else an empty object. Other fixtures are served as they are.
QByteArray chooseVariant(const QByteArray& body, const LoggedRequest& r);
// Whether one of a "_variants" fixture's variants answers the request.
bool hasMatchingVariant(const QJsonObject& root, const LoggedRequest& r);
// Every row of a list fixture's pages (its variants and default, or the one page it is)
// under `key`.
QJsonArray rowsOf(const std::optional<QJsonObject>& root, const char* key);

// Words no search page was written for (no variant of the search's fixture `fixed`
// matches) are looked up in the rows `candidates()` gives, by their titles: the first
// page holds each row whose `titleKey` has every word, once per `idKey`, newest first.
std::optional<QJsonArray> searchOwn(const LoggedRequest& r, const std::optional<QJsonObject>& fixed,
                                    const std::function<QJsonArray()>& candidates, const char* idKey,
                                    const char* titleKey);

}  // namespace sandbox
