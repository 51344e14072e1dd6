#pragma once
// The photo album, the camera and the photo picker's choosing rules. The album is a
// folder under the app home ("Media/DCIM"); the camera is a stand-in whose
// availability and permission come from the settings file's "device"/"camera" object
// ({"available": true, "authorization": "authorized" | "denied" | "restricted" |
// "notDetermined"}) and whose capture is a drawn picture.
//
//   auto saved = pf::PhotoLibrary::shared().saveImage(captured);      // the new asset
//   auto roll = pf::PhotoLibrary::shared().cameraRollAssets();        // oldest first
//   pf::PhotoPickerModel picker({.maxImagesCount = 1, .preselected = assets});
//   picker.toggle(roll.back());                                       // false when full
//   auto result = picker.result();                                    // pictures + assets

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace pf {

struct PhotoAsset {
    QString localIdentifier;  // the file's name in the album
    QDateTime modificationDate;
    bool isVideo = false;
    bool operator==(const PhotoAsset& o) const { return localIdentifier == o.localIdentifier; }
};

class PhotoLibrary {
public:
    static PhotoLibrary& shared();
    // The album folder (made on first use).
    QString albumPath() const;
    // Saves `image` as a new picture; the asset it became, or nothing on failure.
    std::optional<PhotoAsset> saveImage(const QImage& image);
    // The camera roll's assets by modification date (oldest first unless !ascending);
    // pictures only unless `videos`.
    std::vector<PhotoAsset> cameraRollAssets(bool ascending = true, bool videos = false) const;
    // The asset's picture: full size, or a copy no larger than 828 points on its
    // longer side (what a screen shows). Null when the asset is gone.
    QImage image(const PhotoAsset& asset, bool fullSize) const;
};

enum class CameraAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class Camera {
public:
    static bool isSourceTypeAvailable();
    static CameraAuthorization authorizationStatus();
    // A new picture from the camera (the stand-in draws one); null when unavailable
    // or not allowed.
    static QImage capture();
};

// The photo picker's choosing rules, for its screen and its callers.
class PhotoPickerModel {
public:
    struct Options {
        int maxImagesCount = 9;
        std::vector<PhotoAsset> preselected;  // chosen when the picker opens (kept in order)
        bool allowPickingVideo = false;
        bool allowPickingImage = true;
        bool allowPickingOriginalPhoto = true;
        bool isSelectOriginalPhoto = false;
        bool sortAscendingByModificationDate = true;
    };
    struct Result {
        std::vector<QImage> photos;
        std::vector<PhotoAsset> assets;
        bool isSelectOriginalPhoto = false;
    };

    explicit PhotoPickerModel(Options options);
    // What the album offers under the options, in their order.
    std::vector<PhotoAsset> assets() const;
    const std::vector<PhotoAsset>& selected() const { return selected_; }
    bool isSelected(const PhotoAsset& a) const;
    // Chooses or unchooses; false (nothing changes) when choosing past the maximum
    // or an asset of a kind not allowed.
    bool toggle(const PhotoAsset& a);
    void setSelectOriginalPhoto(bool on);
    bool isSelectOriginalPhoto() const { return original_; }
    const Options& options() const { return options_; }
    // The chosen pictures (full size when the original was chosen) and assets; assets
    // that are gone from the album are left out.
    Result result() const;

private:
    Options options_;
    std::vector<PhotoAsset> selected_;
    bool original_ = false;
};

}  // namespace pf
