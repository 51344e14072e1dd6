/*
 * Takes a camera picture, saves it to the photo library and passes the caller both the picture and
 * the asset it was saved as, stopping at the first step that fails.
 */
#include "common/PhotoTaking.h"

#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"

namespace photos {

void takePhoto(const std::function<void(const QImage& picture, const pf::PhotoAsset& asset)>& taken)
{
    const pf::CameraAuthorization status = pf::Camera::authorizationStatus();
    // Only Restricted and Denied stop here with the alert; any other status goes on to the
    // availability check.
    if (status == pf::CameraAuthorization::Restricted || status == pf::CameraAuthorization::Denied) {
        auto* alert = new ui::AlertView(QStringLiteral("无法使用相机"),
                                        QStringLiteral("请在iPhone的设置-隐私-相机中允许访问相机"),
                                        QStringLiteral("取消"), {QStringLiteral("设置")}, [](int index) {
                                            // Index 0 is "取消"; only "设置" at index 1 opens the
                                            // system settings.
                                            if (index == 1)
                                                pf::URLOpener::shared().openURL(pf::URLOpener::settingsURL());
                                        });
        alert->show();
        return;
    }
    if (!pf::Camera::isSourceTypeAvailable())
        return;
    // The stand-in camera takes its picture at once.
    const QImage picture = pf::Camera::capture();
    if (picture.isNull())
        return;
    ui::ProgressHUD::show();
    // The HUD covers only the save call and is dismissed before the result is looked at.
    const auto saved = pf::PhotoLibrary::shared().saveImage(picture);
    ui::ProgressHUD::dismiss();
    if (!saved) {
        ui::ProgressHUD::showError(QStringLiteral("保存失败！"));
        return;
    }
    if (taken)
        taken(picture, *saved);
}

}  // namespace photos
