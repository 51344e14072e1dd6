#pragma once
// Another user's home page, opened with that user's id and the signed-in user's id.

#include "common/PlaceholderViewController.h"

class GeRenZhuYeViewController : public PlaceholderViewController {
public:
    GeRenZhuYeViewController() : PlaceholderViewController(QStringLiteral("GeRenZhuYeViewController")) { }

    const QString& taid() const { return taid_; }
    void setTaid(const QString& v) { taid_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }

private:
    QString taid_;
    QString uid_;
};
