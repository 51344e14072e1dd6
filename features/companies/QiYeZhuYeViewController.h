#pragma once
// A company's home page, opened with the company's id and the signed-in user's id.

#include "common/PlaceholderViewController.h"

class QiYeZhuYeViewController : public PlaceholderViewController {
public:
    QiYeZhuYeViewController();

    const QString& cid() const { return cid_; }
    void setCid(const QString& v) { cid_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }

private:
    QString cid_;
    QString uid_;
};
