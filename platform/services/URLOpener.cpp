/*
 * Validates outbound addresses and records the accepted ones instead of opening them. checked
 * rewrites tel numbers, passes http and https URLs with a host and the settings address unchanged,
 * and returns an empty QUrl for everything else. canOpenURL and openURL both go through it, and
 * only openURL records, under mutex_.
 */
#include "platform/services/URLOpener.h"

#include <QDebug>
#include <QRegularExpression>

namespace pf {

URLOpener& URLOpener::shared()
{
    static URLOpener opener;
    return opener;
}

QUrl URLOpener::checked(const QUrl& url)
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("tel")) {
        // "tel://123" puts the number in the host, "tel:123" in the path.
        QString number = url.host().isEmpty() ? url.path() : url.host() + url.path();
        // A query, fragment, user info or port refuses the number rather than being dropped.
        if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty() || url.port() != -1)
            return {};
        // The number "+86 10-1234" becomes "+86101234", 8 digits, well within the 20 allowed.
        number.remove(QRegularExpression(QStringLiteral("[ \\-]")));
        static const QRegularExpression kNumber(QStringLiteral("^\\+?[0-9]{1,20}$"));
        if (!kNumber.match(number).hasMatch())
            return {};
        return QUrl(QStringLiteral("tel:") + number);
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return {};
        return url;
    }
    // Compared as a whole URL, so app-settings with any path or query is refused.
    if (url == settingsURL())
        return url;
    return {};
}

bool URLOpener::canOpenURL(const QUrl& url) const { return !checked(url).isEmpty(); }

bool URLOpener::openURL(const QUrl& url)
{
    const QUrl ok = checked(url);
    if (ok.isEmpty()) {
        qWarning() << "refused to open an address of scheme" << url.scheme();
        return false;
    }
    std::lock_guard lock(mutex_);
    opened_.push_back(ok);
    return true;
}

std::vector<QUrl> URLOpener::opened() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

void URLOpener::clear()
{
    std::lock_guard lock(mutex_);
    opened_.clear();
}

}  // namespace pf
