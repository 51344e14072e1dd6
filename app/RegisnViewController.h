#pragma once
// The registration screen (phone, password, name, role).

#include "app/PlaceholderViewController.h"

class RegisnViewController : public PlaceholderViewController {
public:
    RegisnViewController() : PlaceholderViewController(QStringLiteral("RegisnViewController")) {}
};
