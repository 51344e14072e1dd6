#include "features/chat/LiaoTianViewController.h"

LiaoTianViewController::LiaoTianViewController() : PlaceholderViewController(QStringLiteral("LiaoTianViewController")) {}
