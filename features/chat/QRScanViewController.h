#pragma once
// The QR code scanner. Nothing is set and nothing comes back.

#include "common/PlaceholderViewController.h"

class QRScanViewController : public PlaceholderViewController {
public:
    QRScanViewController() : PlaceholderViewController(QStringLiteral("QRScanViewController")) { }
};
