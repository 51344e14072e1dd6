#pragma once
// Pictures holding QR codes for a person to scan in the running app.

#include <QString>

namespace sandbox {

// The profile address of `uid` on the page host `base` (ending in "/").
QString profileAddress(const QString& base, const QString& uid);
// The camera's picture: a field with a code in its middle, where the scanner looks.
bool writeCameraFrame(const QString& path, const QString& pageBase);
// Two album pictures: a code of a seed account's profile page and one of plain text.
bool writeAlbumPictures(const QString& dir, const QString& pageBase);

}  // namespace sandbox
