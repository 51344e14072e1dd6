#include "features/companies/QiYeZhuYeViewController.h"

QiYeZhuYeViewController::QiYeZhuYeViewController()
    : PlaceholderViewController(QStringLiteral("QiYeZhuYeViewController"))
{ }
