#pragma once
// The photo grids' chooser (the product upload, the question form): the add cell's
// sheet ("拍照", "去相册选择", "取消"), the album's options and the album or its preview
// presented over the screen. The camera side is photos::takePhoto (PhotoTaking.h).
// Callers pass callbacks bound to their own life (ui::guard).

#include "platform/media/Photos.h"

#include <functional>
#include <vector>

namespace ui {
class View;
class ViewController;
}  // namespace ui

namespace photos {

using Picked = std::function<void(const pf::PhotoPickerModel::Result& result)>;

// Pictures only, originals offered, oldest first; the grid's own pictures come ticked.
pf::PhotoPickerModel::Options gridPickerOptions(int maxImagesCount, const std::vector<pf::PhotoAsset>& preselected,
                                                bool isSelectOriginalPhoto);

// The sheet over `view`'s window: "拍照" runs `camera`, "去相册选择" `album`, "取消" nothing.
void chooseSource(ui::View* view, std::function<void()> camera, std::function<void()> album);

// The album, or the preview of `options.preselected` opened at `index`, in a navigation
// controller presented by `presenter` (none: nothing opens); `picked` gets what it
// hands back.
void presentPicker(ui::ViewController* presenter, const pf::PhotoPickerModel::Options& options, Picked picked);
void presentPreview(ui::ViewController* presenter, const pf::PhotoPickerModel::Options& options, int index,
                    Picked picked);

}  // namespace photos
