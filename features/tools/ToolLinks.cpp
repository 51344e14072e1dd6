/*
 * Builds the tools tab's addresses as fully encoded main-API URLs from a module and an action.
 * Each crop tool is a pair: a kind list address and a crop list address ending in a "%@"
 * placeholder. cropListURL later fills that placeholder with a kind id.
 */
#include "features/tools/ToolLinks.h"

#include "platform/foundation/Config.h"
#include "platform/net/APIURL.h"

namespace toollinks {

namespace {

QString address(const char* module, const char* action)
{
    return pf::mainApiURL(QString::fromLatin1(module), QString::fromLatin1(action)).toString(QUrl::FullyEncoded);
}

QStringList pair(const char* module, const char* categoryAction, const char* listAction)
{
    // "&crops=%@" is appended as text after the encoded address; "%@" is what cropListURL
    // replaces.
    return {address(module, categoryAction), address(module, listAction) + QStringLiteral("&crops=%@")};
}

}  // namespace

QStringList diseaseTool() { return pair("Photo", "zwCategoryjk", "zwListjk"); }
QStringList varietyTool() { return pair("Seeds", "zwCategoryjk", "zwListjk"); }
QStringList pestTool() { return pair("Photo", "chZwCategoryjk", "chZwListjk"); }

QString subsidyPage() { return address("Zhuanti", "msubsidy"); }
QString weatherPage() { return address("Zhuanti", "mweather"); }
QString knowledgePage() { return address("Knowledge", "mindex"); }

QString almanacPage() { return pf::Config::shared().key(QString::fromLatin1(pf::Config::kAlmanacPage)); }

QUrl cropListURL(const QString& listAddress, const QString& kindId)
{
    QString text = listAddress;
    // The id is percent-encoded before insertion, so for example "a&b" becomes "a%26b"; the result
    // is parsed in strict mode.
    text.replace(QStringLiteral("%@"), QString::fromLatin1(QUrl::toPercentEncoding(kindId)));
    return QUrl(text, QUrl::StrictMode);
}

}  // namespace toollinks
