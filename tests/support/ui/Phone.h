#pragma once
// What the phone brings to a screen test: where it is, and a picture from its album.

#include "platform/media/Location.h"
#include "platform/media/Photos.h"
#include "platform/ui/PhotoPicker.h"
#include "tests/support/ui/ScreenTest.h"

#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace uitest {

// The first ask is answered "always", at 合肥市, 安徽省.
inline void locatePhoneInHefei()
{
    pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "notDetermined"},
                                                       {"answer", "always"},
                                                       {"latitude", 31.82},
                                                       {"longitude", 117.23},
                                                       {"locality", "合肥市"},
                                                       {"administrativeArea", "安徽省"}});
}

// A new picture in the album, picked on a form that opens the photo picker itself
// (pushImagePickerController) as a person picks it: the form's one picture then.
template <class Form> void pickFromAlbum(Form* form)
{
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkYellow);
    ASSERT_TRUE(pf::PhotoLibrary::shared().saveImage(img));
    const auto album = pf::PhotoLibrary::shared().cameraRollAssets();
    ASSERT_FALSE(album.empty());
    form->pushImagePickerController();
    settle();
    auto* picker = visibleControllerAs<ui::PhotoPickerController>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->model().toggle(album.back()));
    picker->done();
    settle();
    ASSERT_EQ(form->selectedPhotos().size(), 1u);
}

}  // namespace uitest
