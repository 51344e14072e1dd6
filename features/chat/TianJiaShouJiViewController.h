#pragma once
// Matching the phone's contacts with the service's users.

#include "common/PlaceholderViewController.h"

class TianJiaShouJiViewController : public PlaceholderViewController {
public:
    TianJiaShouJiViewController() : PlaceholderViewController(QStringLiteral("TianJiaShouJiViewController")) { }
};
