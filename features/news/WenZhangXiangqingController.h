#pragma once
// The article screen, opened with the article's news id.

#include "common/PlaceholderViewController.h"

class WenZhangXiangqingController : public PlaceholderViewController {
public:
    WenZhangXiangqingController() : PlaceholderViewController(QStringLiteral("WenZhangXiangqingController")) { }

    const QString& ID() const { return id_; }
    void setID(const QString& id) { id_ = id; }

private:
    QString id_;
};
