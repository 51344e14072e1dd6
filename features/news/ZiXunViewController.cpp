#include "features/news/ZiXunViewController.h"

ZiXunViewController::ZiXunViewController() : PlaceholderViewController(QStringLiteral("ZiXunViewController")) {}
