#pragma once
// A topic's (tag's) page, opened with its id and name.

#include "common/PlaceholderViewController.h"

class DingYueXiangQingViewController : public PlaceholderViewController {
public:
    DingYueXiangQingViewController() : PlaceholderViewController(QStringLiteral("DingYueXiangQingViewController")) { }

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const QString& name() const { return name_; }
    void setName(const QString& v) { name_ = v; }

private:
    QString id_;
    QString name_;
};
