#pragma once
// The app's own version and the comparison with the store's.

#include <QString>

namespace AppVersion {

// The version this build calls itself ("1.0.0").
QString shortVersionString();

// Yes exactly when `store` is newer than `app`: both split on ".", the shorter padded
// with 0 parts, parts compared as integers from the first (a part's leading digits;
// none reads 0); the first unequal part decides.
bool compareVersionsFormAppStore(const QString& store, const QString& app);

}  // namespace AppVersion
