#pragma once
// Outbound addresses the app hands to the system (a phone call, a web page, the app's
// page in the system settings). This stand-in records what was asked and opens
// nothing: it never starts a program or a shell. Only a few forms are accepted:
//   tel:<number> / tel://<number>  digits with an optional leading "+" (blanks and "-"
//                                  dropped), at most 20 digits
//   http(s)://host/...             a web address with a host
//   app-settings:                  the app's page in the system settings
// Anything else is refused and logged.
//
//   if (!pf::URLOpener::shared().openURL(QUrl("tel://" + tel))) ...   // refused
//   pf::URLOpener::shared().openURL(pf::URLOpener::settingsURL());
//   auto last = pf::URLOpener::shared().opened().back();               // tests read it

#include <QString>
#include <QUrl>

#include <mutex>
#include <vector>

namespace pf {

class URLOpener {
public:
    static URLOpener& shared();

    // The address of the app's page in the system settings.
    static QUrl settingsURL() { return QUrl(QStringLiteral("app-settings:")); }

    // True when the address is of an accepted form; it is then recorded (a tel:
    // address with the checked number only). Refused addresses are logged, not recorded.
    bool openURL(const QUrl& url);
    bool canOpenURL(const QUrl& url) const;
    // The checked form of an address, or an empty QUrl when it is refused.
    static QUrl checked(const QUrl& url);

    std::vector<QUrl> opened() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<QUrl> opened_;
};

}  // namespace pf
