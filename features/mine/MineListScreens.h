#pragma once
// Screens of the mine tab's menu that later work fills in: the user's QR code, the
// favourites menu, the user's questions and the followed questions.

#include "common/PlaceholderViewController.h"

class ErWeiMaViewController : public PlaceholderViewController {
public:
    ErWeiMaViewController() : PlaceholderViewController(QStringLiteral("ErWeiMaViewController")) { }
};

class WoDeCollectionTableController : public PlaceholderViewController {
public:
    WoDeCollectionTableController() : PlaceholderViewController(QStringLiteral("WoDeCollectionTableController")) { }
};

class WoGuanZhuQuestionTableController : public PlaceholderViewController {
public:
    WoGuanZhuQuestionTableController()
        : PlaceholderViewController(QStringLiteral("WoGuanZhuQuestionTableController"))
    {
    }
};

// A user's questions, given that user's id twice (uid and ID).
class TaDeTiWenTableController : public PlaceholderViewController {
public:
    TaDeTiWenTableController() : PlaceholderViewController(QStringLiteral("TaDeTiWenTableController")) { }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }
    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }

private:
    QString uid_, id_;
};
