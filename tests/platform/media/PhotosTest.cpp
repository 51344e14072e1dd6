/*
 * Exercises the on-disk photo album, the picker model built over it, and the camera's device
 * settings. SetUp deletes the album directory, so each test starts with an empty camera roll.
 * SetUp also saves the device configuration, and TearDown puts it back, because the camera test
 * replaces it.
 */
#include "platform/media/Photos.h"

#include "platform/foundation/Config.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class PhotosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
        saved_ = pf::Config::shared().device();
    }
    void TearDown() override { pf::Config::shared().setDevice(saved_); }
    QImage picture(int w, int h, QColor c)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
    QJsonObject saved_;
};

TEST_F(PhotosTest, SavedPicturesAreTheCameraRollOldestFirst)
{
    auto& lib = pf::PhotoLibrary::shared();
    EXPECT_TRUE(lib.cameraRollAssets().empty());
    // A wide 2000x1000 picture, used below to check full-size and reduced images.
    const auto a = lib.saveImage(picture(2000, 1000, Qt::red));
    ASSERT_TRUE(a.has_value());
    {
        QFile older(QDir(lib.albumPath()).filePath(a->localIdentifier));
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        // The roll is ordered by file time. Moving a's modification time a minute back makes it
        // the oldest, whatever the resolution of the clock.
        ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    const auto b = lib.saveImage(picture(10, 10, Qt::blue));
    ASSERT_TRUE(b.has_value());
    // A null image is not saved.
    EXPECT_FALSE(lib.saveImage(QImage()).has_value());
    // Files that are not the album's own are no assets.
    QFile other(QDir(lib.albumPath()).filePath("other.jpg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const auto roll = lib.cameraRollAssets();
    ASSERT_EQ(roll.size(), 2u);
    EXPECT_EQ(roll[0], *a);
    EXPECT_EQ(roll[1], *b);  // the newest last
    // Passing false reverses the order, newest first.
    EXPECT_EQ(lib.cameraRollAssets(false).front(), *b);
    EXPECT_EQ(lib.image(*a, true).size(), QSize(2000, 1000));
    // Without the original, the width is limited to 828, so 2000 becomes 828.
    EXPECT_EQ(lib.image(*a, false).width(), 828);
    // An identifier that leads out of the album gives no image.
    EXPECT_TRUE(lib.image(pf::PhotoAsset{"../other.jpg", {}, false}, true).isNull());
}

TEST_F(PhotosTest, PickerKeepsAtMostNInOrderWithPreselection)
{
    auto& lib = pf::PhotoLibrary::shared();
    std::vector<pf::PhotoAsset> saved;
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        saved.push_back(*lib.saveImage(picture(900, 900, c)));

    pf::PhotoPickerModel::Options o;
    o.maxImagesCount = 2;
    // The preselected asset takes one of the two places.
    o.preselected = {saved[2]};
    pf::PhotoPickerModel picker(o);
    EXPECT_EQ(picker.assets().size(), 3u);
    EXPECT_TRUE(picker.isSelected(saved[2]));
    EXPECT_TRUE(picker.toggle(saved[0]));
    // saved[2] and saved[0] already fill both places.
    EXPECT_FALSE(picker.toggle(saved[1]));  // full
    EXPECT_TRUE(picker.toggle(saved[2]));   // unchoose
    EXPECT_TRUE(picker.toggle(saved[1]));
    // A video asset is refused with the default options.
    EXPECT_FALSE(picker.toggle(pf::PhotoAsset{"IMG_x.mp4", {}, true}));  // videos off

    auto r = picker.result();
    ASSERT_EQ(r.assets.size(), 2u);
    EXPECT_EQ(r.assets[0], saved[0]);
    EXPECT_EQ(r.assets[1], saved[1]);
    EXPECT_EQ(r.photos[0].width(), 828);  // screen size without the original
    picker.setSelectOriginalPhoto(true);
    r = picker.result();
    EXPECT_TRUE(r.isSelectOriginalPhoto);
    EXPECT_EQ(r.photos[0].width(), 900);

    o.allowPickingOriginalPhoto = false;
    o.isSelectOriginalPhoto = true;
    o.maxImagesCount = 1;
    o.preselected = saved;  // more than allowed: the first ones count
    pf::PhotoPickerModel small(o);
    // Asking for the original is turned off when picking originals is not allowed.
    EXPECT_FALSE(small.isSelectOriginalPhoto());
    EXPECT_EQ(small.selected().size(), 1u);
    QFile::remove(QDir(lib.albumPath()).filePath(saved[0].localIdentifier));
    EXPECT_TRUE(small.result().assets.empty());  // a vanished asset is left out
}

TEST_F(PhotosTest, CameraFollowsTheDevice)
{
    struct Case {
        QJsonObject camera;
        bool available;
        pf::CameraAuthorization auth;
        bool captures;
    };
    // With no camera entry the camera is unavailable and NotDetermined. Capture needs both
    // availability and authorization.
    const Case cases[] = {
        {{{"available", true}, {"authorization", "authorized"}}, true, pf::CameraAuthorization::Authorized, true},
        {{{"available", true}, {"authorization", "denied"}}, true, pf::CameraAuthorization::Denied, false},
        {{{"available", true}, {"authorization", "restricted"}}, true, pf::CameraAuthorization::Restricted, false},
        {{{"available", false}, {"authorization", "authorized"}}, false, pf::CameraAuthorization::Authorized, false},
        {{}, false, pf::CameraAuthorization::NotDetermined, false},
    };
    for (const auto& c : cases) {
        pf::Config::shared().setDevice(QJsonObject{{"camera", c.camera}});
        EXPECT_EQ(pf::Camera::isSourceTypeAvailable(), c.available);
        EXPECT_EQ(pf::Camera::authorizationStatus(), c.auth);
        EXPECT_EQ(!pf::Camera::capture().isNull(), c.captures);
    }
}

}  // namespace
