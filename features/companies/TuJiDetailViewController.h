#pragma once
// A product picture full screen with its description. For now a page that names itself.

#include "common/PlaceholderViewController.h"

class TuJiDetailViewController : public PlaceholderViewController {
public:
    TuJiDetailViewController() : PlaceholderViewController(QStringLiteral("TuJiDetailViewController")) { }

    const QString& imageraw() const { return imageraw_; }
    void setImageraw(const QString& v) { imageraw_ = v; }
    const QString& detail() const { return detail_; }
    void setDetail(const QString& v) { detail_ = v; }

private:
    QString imageraw_;
    QString detail_;
};
