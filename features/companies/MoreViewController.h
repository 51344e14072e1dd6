#pragma once
// Every product of one group. For now a page that names itself.

#include "common/PlaceholderViewController.h"

class MoreViewController : public PlaceholderViewController {
public:
    MoreViewController() : PlaceholderViewController(QStringLiteral("MoreViewController")) { }

    const QString& gid() const { return gid_; }
    void setGid(const QString& v) { gid_ = v; }

private:
    QString gid_;
};
