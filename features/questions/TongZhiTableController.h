#pragma once
// The notice centre; later work fills it in.

#include "common/PlaceholderViewController.h"

class TongZhiTableController : public PlaceholderViewController {
public:
    TongZhiTableController() : PlaceholderViewController(QStringLiteral("TongZhiTableController")) { }
};
