#pragma once
// The page of one disease ("bh") or pest ("ch"), opened by name, id and type.

#include "common/PlaceholderViewController.h"

class BingQingTableController : public PlaceholderViewController {
public:
    BingQingTableController() : PlaceholderViewController(QStringLiteral("BingQingTableController")) { }

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    long long ID() const { return id_; }
    void setID(long long id) { id_ = id; }
    const QString& type() const { return type_; }
    void setType(const QString& type) { type_ = type; }

private:
    QString name_;
    long long id_ = 0;
    QString type_;
};
