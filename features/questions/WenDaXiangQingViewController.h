#pragma once
// The question detail screen; later work fills it in.

#include "common/PlaceholderViewController.h"

class WenDaXiangQingViewController : public PlaceholderViewController {
public:
    WenDaXiangQingViewController() : PlaceholderViewController(QStringLiteral("WenDaXiangQingViewController")) { }

    // The question's id, as text.
    const QString& question_id() const { return question_id_; }
    void setQuestion_id(const QString& id) { question_id_ = id; }

private:
    QString question_id_;
};
