#include "features/questions/WenDaViewController.h"

WenDaViewController::WenDaViewController() : PlaceholderViewController(QStringLiteral("WenDaViewController")) {}
