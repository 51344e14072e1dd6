/*
 * Gives the photo grids three entry points: the options the album picker is built with, an action
 * sheet that routes its two buttons to the caller's camera or album callback, and the picker or
 * its preview presented inside a navigation controller. The picked callback is attached to the
 * picker before it is presented.
 */
#include "common/PhotoChooser.h"

#include "platform/ui/Alert.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <utility>

namespace photos {

pf::PhotoPickerModel::Options gridPickerOptions(int maxImagesCount, const std::vector<pf::PhotoAsset>& preselected,
                                                bool isSelectOriginalPhoto)
{
    pf::PhotoPickerModel::Options o;
    o.maxImagesCount = maxImagesCount;
    o.preselected = preselected;
    o.isSelectOriginalPhoto = isSelectOriginalPhoto;
    // Whatever the caller passes, video is never offered and the album sorts by modification date,
    // oldest first.
    o.allowPickingVideo = false;
    o.allowPickingImage = true;
    o.allowPickingOriginalPhoto = true;
    o.sortAscendingByModificationDate = true;
    return o;
}

void chooseSource(ui::View* view, std::function<void()> camera, std::function<void()> album)
{
    auto* sheet = new ui::ActionSheet(QString(), QStringLiteral("取消"), QString(),
                                      {QStringLiteral("拍照"), QStringLiteral("去相册选择")},
                                      [camera = std::move(camera), album = std::move(album)](int index) {
                                          // Index 0 is "拍照", 1 is "去相册选择"; any other index, the
                                          // cancel button's among them, and a missing callback run
                                          // nothing.
                                          if (index == 0 && camera)
                                              camera();
                                          else if (index == 1 && album)
                                              album();
                                      });
    sheet->showInView(view);
}

namespace {

void presentInNavigation(ui::ViewController* presenter, const std::shared_ptr<ui::PhotoPickerController>& picker,
                         Picked picked)
{
    // Set before presenting, so the picker holds the callback from the moment it can hand back a
    // result.
    picker->setDidFinishPicking(std::move(picked));
    presenter->presentViewController(std::make_shared<ui::NavigationController>(picker), true);
}

}  // namespace

void presentPicker(ui::ViewController* presenter, const pf::PhotoPickerModel::Options& options, Picked picked)
{
    // A null presenter returns before any picker is made.
    if (presenter)
        presentInNavigation(presenter, std::make_shared<ui::PhotoPickerController>(options), std::move(picked));
}

void presentPreview(ui::ViewController* presenter, const pf::PhotoPickerModel::Options& options, int index,
                    Picked picked)
{
    if (presenter)
        presentInNavigation(presenter, ui::PhotoPickerController::preview(options, index), std::move(picked));
}

}  // namespace photos
