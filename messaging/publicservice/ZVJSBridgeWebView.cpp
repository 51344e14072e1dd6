/*
 * Connects a web page to the app through navigations to a private scheme. The page queues typed
 * arguments and navigates. shouldStartLoad refuses that navigation and passes the numeric id to
 * fetchRequest. fetchRequest first checks the page's current origin against origin_, then pulls
 * the queued JSON and translates it. The result goes to the weakly held bridge delegate. Answers
 * travel back through resultScript as a quoted JSON string, evaluated on the main queue. The
 * bridge and its view point at each other only weakly (weak_ptr and QPointer), so either can die
 * first.
 */
#include "messaging/publicservice/ZVJSBridgeWebView.h"

#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/MainQueue.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {
// Nesting limit for "array" values in translateObject; deeper members are dropped.
constexpr int kMaxDepth = 16;

// Accepts 1 to 18 ASCII digits only. For example, "42" passes, while "", "4a" and non-ASCII digits
// fail.
bool allDigits(const QString& s)
{
    if (s.isEmpty() || s.size() > 18)
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A JavaScript string literal in single quotes that cannot end early or break a line.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        // '<' becomes \x3c, so the literal never contains a raw '<' character.
        case '<':
            out += QStringLiteral("\\x3c");
            break;
        // U+2028 and U+2029 end a line in JavaScript source, so they are escaped like \n.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            // Other control characters become two-digit hex escapes; for example, a tab becomes
            // \x09.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('\'');
}
}  // namespace

// The page-side protocol works like this. addObject appends `"id": {"value":..., "type":...}`
// text, skipping undefined. Arrays become maps keyed obj0, obj1 and so on. sendBridgeObject parks
// that text and the object under the next counter value, then navigates with that number. The
// fetch call returns the text wrapped in braces and clears its slot, so a repeated fetch yields
// "{}". The result call passes the answer string to ret asynchronously, and frees the slot only
// when doDelete is 1.
QString ZVJSBridgeWebView::bridgeScript()
{
    // Defined once per document; a second run (a page that loads it itself) changes nothing.
    return QStringLiteral(R"JS((function(){
if (window.ZVJSBridgeObj) return;
window.ZVJSBridge_objCount = 0;
window.ZVJSBridge_objArray = [];
window.ZVJSBridge_bridgeArray = [];
window.isObjAnArray = function(obj) { return Object.prototype.toString.call(obj) === '[object Array]'; };
window.getBase64Image = function(img) {
  var canvas = document.createElement('canvas');
  canvas.width = img.width; canvas.height = img.height;
  canvas.getContext('2d').drawImage(img, 0, 0, img.width, img.height);
  return canvas.toDataURL('image/png').replace(/^data:image\/(png|jpg);base64,/, '');
};
function entryOf(obj) {
  if (isObjAnArray(obj)) {
    var parts = [];
    for (var i = 0; i < obj.length; i++) parts.push(JSON.stringify('obj' + i) + ': ' + entryOf(obj[i]));
    return '{"value": {' + parts.join(', ') + '}, "type": "array"}';
  }
  if (obj && obj.nodeName === 'IMG')
    return '{"value": ' + JSON.stringify(getBase64Image(obj)) + ', "type": "image"}';
  return '{"value": ' + JSON.stringify(String(obj)) + ', "type": ' + JSON.stringify(typeof obj) + '}';
}
window.ZVJSBridgeObj = function() { this.args = ''; this.ret = null; };
ZVJSBridgeObj.prototype.addObject = function(id, obj) {
  if (obj === undefined) return;
  var entry = JSON.stringify(String(id)) + ': ' + entryOf(obj);
  this.args = this.args ? this.args + ', ' + entry : entry;
};
ZVJSBridgeObj.prototype.sendBridgeObject = function(ret) {
  this.ret = ret;
  var n = ZVJSBridge_objCount;
  ZVJSBridge_objArray[n] = this.args;
  ZVJSBridge_bridgeArray[n] = this;
  window.location.href = 'zvjsbridge://PUBLIC_SERVICE?operationId=' + n;
  ZVJSBridge_objCount = n + 1;
};
window.ZVJSBridge_getJsonStringForObjectWithId = function(objId) {
  var text = ZVJSBridge_objArray[objId];
  ZVJSBridge_objArray[objId] = null;
  return '{' + (text || '') + '}';
};
window.ZVJSBridge_retResultForObjectWithId = function(objId, doDelete, resultJson) {
  var call = ZVJSBridge_bridgeArray[objId];
  if (doDelete == 1) ZVJSBridge_bridgeArray[objId] = null;
  if (call && typeof call.ret === 'function') setTimeout(function() { call.ret(resultJson); }, 0);
};
})();)JS");
}

// A null view is replaced by a freshly created one. The view receives the bridge only as a weak
// delegate, so the returned shared_ptr is what keeps the bridge alive.
std::shared_ptr<ZVJSBridgeWebView> ZVJSBridgeWebView::create(ui::WebView* view)
{
    auto bridge = std::make_shared<ZVJSBridgeWebView>(view ? view : ui::WebView::create());
    bridge->view_->setDelegate(std::weak_ptr<ui::WebViewDelegate>(bridge));
    return bridge;
}

ZVJSBridgeWebView::ZVJSBridgeWebView(ui::WebView* view) : view_(view) { }

// view_ is a QPointer, so this check skips a view that has already been destroyed.
ZVJSBridgeWebView::~ZVJSBridgeWebView()
{
    if (view_)
        view_->setDelegate(nullptr);  // a view that outlives its bridge calls nobody
}

QString ZVJSBridgeWebView::originOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toLower();
}

std::optional<QString> ZVJSBridgeWebView::getJSNotificationId(const QUrl& url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(QLatin1String(kPrefix), Qt::CaseInsensitive))
        return std::nullopt;
    // kPrefix itself ends in '=', so the first '=' is always the prefix's own. For example,
    // "...operationId=12" yields "12", and "...operationId=12&x=1" fails allDigits.
    const QString id = text.mid(text.indexOf(QLatin1Char('=')) + 1);
    if (!allDigits(id))
        return std::nullopt;
    return id;
}

std::optional<QByteArray> ZVJSBridgeWebView::dataWithBase64EncodedString(const std::optional<QString>& text)
{
    return ZVUtilities::dataWithBase64EncodedString(text);
}

std::optional<QVariant> ZVJSBridgeWebView::translateObject(const QVariant& typed, int depth)
{
    // Anything that is not a {type, value} map, or that sits deeper than kMaxDepth, is dropped. A
    // null or missing value is also dropped.
    if (depth > kMaxDepth || typed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap o = typed.toMap();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QVariant value = o.value(QStringLiteral("value"));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const bool isText = value.typeId() == QMetaType::QString;
    const bool isNumber = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
                          value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool;
    // bridgeScript sends every scalar as a string, so "string" keeps only text values.
    if (type == QLatin1String("string"))
        return isText ? std::optional<QVariant>(value) : std::nullopt;
    // Numbers accept text or numeric values. For example, "3.5" gives 3.5, and unparsable text
    // gives 0.
    if (type == QLatin1String("number")) {
        if (!isText && !isNumber)
            return std::nullopt;
        return QVariant(value.toDouble());
    }
    // A value counts as true when it is numerically non-zero or is the text "true" in any case.
    // For example, "TRUE" and "2" give true, while "0" and "false" give false.
    if (type == QLatin1String("boolean")) {
        if (isNumber)
            return QVariant(value.toDouble() != 0);
        if (isText)
            return QVariant(value.toString().toDouble() != 0 ||
                            value.toString().compare("true", Qt::CaseInsensitive) == 0);
        return std::nullopt;
    }
    // The base64 text is size-limited before decoding.
    if (type == QLatin1String("image")) {
        if (!isText || value.toString().size() > kMaxImageText)
            return std::nullopt;
        const auto data = dataWithBase64EncodedString(value.toString());
        if (!data)
            return std::nullopt;
        QByteArray bytes = *data;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // QImageReader::size reads only the header, so oversized pictures are refused before any
        // pixels are decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
            return std::nullopt;
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return QVariant(image);
    }
    // Members are looked up as obj0 up to obj(n-1), where n is the member count. Missing or
    // untranslatable members are skipped, so the list can be shorter than the map.
    if (type == QLatin1String("array")) {
        if (value.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap members = value.toMap();
        QVariantList list;
        for (int i = 0; i < members.size(); ++i)
            if (auto v = translateObject(members.value(QStringLiteral("obj%1").arg(i)), depth + 1))
                list.append(*v);
        return QVariant(list);
    }
    return std::nullopt;
}

// Keeps only the top-level keys whose values translate; the rest are silently left out.
QVariantMap ZVJSBridgeWebView::translateDictionary(const QVariantMap& dictionary)
{
    QVariantMap out;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
        if (auto v = translateObject(it.value()))
            out.insert(it.key(), *v);
    return out;
}

// For example, id "3", result {"status":"success"} and doDelete true give
// ZVJSBridge_retResultForObjectWithId(3,1,'{"status":"success"}'). The page therefore receives the
// answer as a string, not an object.
std::optional<QString> ZVJSBridgeWebView::resultScript(const QString& callbackId, const QVariantMap& result,
                                                       bool doDelete)
{
    if (!allDigits(callbackId))
        return std::nullopt;
    const QString text = result.isEmpty()
                             ? QStringLiteral("''")
                             : quoted(QString::fromUtf8(
                                   QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact)));
    // The id has passed allDigits, so the first .arg cannot bring in a '%' that a later .arg would
    // replace.
    return QStringLiteral("ZVJSBridge_retResultForObjectWithId(%1,%2,%3)")
        .arg(callbackId)
        .arg(doDelete ? 1 : 0)
        .arg(text);
}

void ZVJSBridgeWebView::sendResultEventWithCallbackId(const QString& callbackId, const QVariantMap& result,
                                                      bool doDelete)
{
    const auto script = resultScript(callbackId, result, doDelete);
    if (!script) {
        ZVLogger::sharedLogger().log(QStringLiteral("JS bridge: refused an answer to a malformed callback id"), 5,
                                     false);
        return;
    }
    // The answer may carry a token: the log gets its size only.
    ZVLogger::sharedLogger().log(QStringLiteral("ZVJSBridge_retResultForObjectWithId(%1,%2,<%3 keys>)")
                                     .arg(callbackId)
                                     .arg(doDelete ? 1 : 0)
                                     .arg(result.size()),
                                 4, false);
    // The script is copied into the task. The task holds only a weak pointer, so a bridge or view
    // that is gone by then gets nothing.
    std::weak_ptr<ZVJSBridgeWebView> weak = weak_from_this();
    pf::mainQueue().async([weak, s = *script] {
        if (auto self = weak.lock())
            if (self->view_)
                self->view_->evaluateJavaScript(s);
    });
}

// Two evaluations run in order: the origin check, then the fetch. Each callback re-locks the weak
// bridge, so a bridge destroyed between them ends the chain.
void ZVJSBridgeWebView::fetchRequest(const QString& id)
{
    std::weak_ptr<ZVJSBridgeWebView> weak = weak_from_this();
    // Only the screen's own page may call: look at where the page is now.
    view_->evaluateJavaScript(QStringLiteral("location.origin"), [weak, id](const QVariant& origin) {
        auto self = weak.lock();
        // An empty origin_ refuses every call. location.origin is lowercased to match originOf's
        // lowercased form.
        if (!self || self->origin_.isEmpty() || origin.toString().toLower() != self->origin_) {
            ZVLogger::sharedLogger().log(QStringLiteral("JS bridge: a call from another origin was ignored"), 5, false);
            return;
        }
        self->view_->evaluateJavaScript(QStringLiteral("ZVJSBridge_getJsonStringForObjectWithId(%1)").arg(id),
                                        [weak, id](const QVariant& v) {
                                            auto self = weak.lock();
                                            if (!self)
                                                return;
                                            // Anything that is not a JSON object is dropped. An
                                            // already-fetched id yields "{}", which reaches the
                                            // delegate as an empty map.
                                            const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
                                            if (!doc.isObject())
                                                return;
                                            if (auto d = self->delegate_.lock())
                                                d->webViewDidReceiveJSNotification(
                                                    self.get(), translateDictionary(doc.object().toVariantMap()), id);
                                        });
    });
}

bool ZVJSBridgeWebView::shouldStartLoad(ui::WebView* view, const QUrl& url, ui::WebNavigationType type)
{
    // Bridge navigations are always refused, even with a malformed id, so the page never leaves.
    // Only a valid id triggers a fetch.
    if (url.scheme().compare(QLatin1String("zvjsbridge"), Qt::CaseInsensitive) == 0) {
        if (auto id = getJSNotificationId(url))
            fetchRequest(*id);
        return false;
    }
    // With no delegate, every other navigation is allowed.
    auto d = delegate_.lock();
    return d ? d->shouldStartLoad(view, url, type) : true;
}

// These load events go straight to the bridge delegate, if it still exists.
void ZVJSBridgeWebView::webViewDidStartLoad(ui::WebView* view)
{
    if (auto d = delegate_.lock())
        d->webViewDidStartLoad(view);
}

void ZVJSBridgeWebView::webViewDidFinishLoad(ui::WebView* view)
{
    if (auto d = delegate_.lock())
        d->webViewDidFinishLoad(view);
}

void ZVJSBridgeWebView::didFailLoad(ui::WebView* view, const QString& error)
{
    if (auto d = delegate_.lock())
        d->didFailLoad(view, error);
}
