#include "features/tools/GongJuViewController.h"

GongJuViewController::GongJuViewController() : PlaceholderViewController(QStringLiteral("GongJuViewController")) {}
