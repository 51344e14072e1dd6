#include "features/mine/WoDeViewController.h"

WoDeViewController::WoDeViewController() : PlaceholderViewController(QStringLiteral("WoDeViewController")) {}
