#pragma once
// The product home page, opened with a product's id. For now a page that names itself.

#include "common/PlaceholderViewController.h"

class ChanPinHomeViewController : public PlaceholderViewController {
public:
    ChanPinHomeViewController() : PlaceholderViewController(QStringLiteral("ChanPinHomeViewController")) { }
    const QString& ID() const { return ID_; }
    void setID(const QString& id) { ID_ = id; }

private:
    QString ID_;
};
