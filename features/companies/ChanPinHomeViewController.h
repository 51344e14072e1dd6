#pragma once
// A product's home page, opened with the product's id.

#include "common/PlaceholderViewController.h"

class ChanPinHomeViewController : public PlaceholderViewController {
public:
    ChanPinHomeViewController() : PlaceholderViewController(QStringLiteral("ChanPinHomeViewController")) { }

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }

private:
    QString id_;
};
