#pragma once
// A picture from the camera for a photo grid (the product upload, the question form).
// A camera the user did not allow says so ("无法使用相机") with a way to the settings;
// no camera, or no picture, does nothing. The picture goes into the album (the busy HUD
// meanwhile) and `taken` gets it with the asset it became, not whatever the album lists
// last; an album that refuses it shows "保存失败！". Main thread; `taken` runs before the
// call returns or not at all.

#include "platform/media/Photos.h"

#include <QImage>

#include <functional>

namespace photos {

void takePhoto(const std::function<void(const QImage& picture, const pf::PhotoAsset& asset)>& taken);

}  // namespace photos
