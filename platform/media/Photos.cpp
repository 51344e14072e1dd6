/*
 * Keeps the photo album as files in a folder under the app home: saving writes a JPEG with a
 * generated name, and listing shows only files whose names match that naming. Camera reads
 * availability and permission from the settings' "device"/"camera" object and draws a fixed scene
 * as its capture. PhotoPickerModel sits on the album listing: it filters assets by the options,
 * keeps an ordered selection bounded by maxImagesCount, and in result() loads each selected
 * picture from disk at screen size or full size.
 */
#include "platform/media/Photos.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace pf {

namespace {

// Longest side, in pixels, of a picture returned when full size is not asked for.
constexpr int kScreenSide = 828;

// Album names are made here; anything else is not an asset.
bool validIdentifier(const QString& id)
{
    // Anchored and without path separators, so an identifier can only name a file directly in the
    // album folder.
    static const QRegularExpression ok(QStringLiteral("^IMG_[0-9]{14}_[0-9a-f]{8}\\.(jpg|png|mp4)$"));
    return ok.match(id).hasMatch();
}

// Without a "camera" object the camera is unavailable and its permission NotDetermined.
QJsonObject cameraConfig() { return Config::shared().device().value(QLatin1String("camera")).toObject(); }

}  // namespace

PhotoLibrary& PhotoLibrary::shared()
{
    static PhotoLibrary library;
    return library;
}

QString PhotoLibrary::albumPath() const
{
    const QString path = QDir(AppHome::root()).filePath(QStringLiteral("Media/DCIM"));
    // Made on each call, so saving and listing work in a fresh home; an existing folder is left as
    // it is.
    QDir().mkpath(path);
    return path;
}

std::optional<PhotoAsset> PhotoLibrary::saveImage(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    // Fourteen digits of local time plus the first eight hex digits of a random UUID, so two saves
    // in the same second get different names.
    const QString id =
        QStringLiteral("IMG_%1_%2.jpg")
            .arg(now.toString(QStringLiteral("yyyyMMddHHmmss")), QUuid::createUuid().toString(QUuid::Id128).left(8));
    QSaveFile f(QDir(albumPath()).filePath(id));
    // QSaveFile writes aside and renames on commit, so a failed save leaves no partial file in the
    // album.
    if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "JPEG", 95) || !f.commit())
        return std::nullopt;
    // The date is read back from the file, so it matches what the listing reports.
    return PhotoAsset{id, QFileInfo(QDir(albumPath()).filePath(id)).lastModified(), false};
}

std::vector<PhotoAsset> PhotoLibrary::cameraRollAssets(bool ascending, bool videos) const
{
    std::vector<PhotoAsset> out;
    const QFileInfoList files = QDir(albumPath()).entryInfoList(QDir::Files);
    for (const QFileInfo& fi : files) {
        if (!validIdentifier(fi.fileName()))
            continue;
        const bool video = fi.suffix() == QLatin1String("mp4");
        if (video && !videos)
            continue;
        out.push_back({fi.fileName(), fi.lastModified(), video});
    }
    // Newest or oldest first by modification time; equal times fall back to the name, in the same
    // direction.
    std::stable_sort(out.begin(), out.end(), [ascending](const PhotoAsset& a, const PhotoAsset& b) {
        if (a.modificationDate != b.modificationDate)
            return ascending ? a.modificationDate < b.modificationDate : a.modificationDate > b.modificationDate;
        return ascending ? a.localIdentifier < b.localIdentifier : a.localIdentifier > b.localIdentifier;
    });
    return out;
}

QImage PhotoLibrary::image(const PhotoAsset& asset, bool fullSize) const
{
    // Videos and names outside the pattern give a null image.
    if (!validIdentifier(asset.localIdentifier) || asset.isVideo)
        return {};
    QImage img(QDir(albumPath()).filePath(asset.localIdentifier));
    if (img.isNull() || fullSize)
        return img;
    // A 1200×900 picture comes back as 828×621; an 800×600 one is returned as it is.
    if (std::max(img.width(), img.height()) <= kScreenSide)
        return img;
    return img.scaled(kScreenSide, kScreenSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// ---- Camera -------------------------------------------------------------------------------

bool Camera::isSourceTypeAvailable() { return cameraConfig().value(QLatin1String("available")).toBool(false); }

CameraAuthorization Camera::authorizationStatus()
{
    const QString s = cameraConfig().value(QLatin1String("authorization")).toString();
    if (s == QLatin1String("authorized"))
        return CameraAuthorization::Authorized;
    if (s == QLatin1String("denied"))
        return CameraAuthorization::Denied;
    if (s == QLatin1String("restricted"))
        return CameraAuthorization::Restricted;
    return CameraAuthorization::NotDetermined;
}

QImage Camera::capture()
{
    if (!isSourceTypeAvailable())
        return {};
    const CameraAuthorization a = authorizationStatus();
    if (a == CameraAuthorization::Denied || a == CameraAuthorization::Restricted)
        return {};
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(QColor(90, 150, 70));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(250, 220, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(520, 110), 60, 60);
    p.setBrush(QColor(60, 110, 50));
    p.drawRect(0, 330, 640, 150);
    p.end();
    return img;
}

// ---- PhotoPickerModel --------------------------------------------------------------------

PhotoPickerModel::PhotoPickerModel(Options options) : options_(std::move(options))
{
    // Original size is on only if the options also allow it.
    original_ = options_.allowPickingOriginalPhoto && options_.isSelectOriginalPhoto;
    // Duplicates and anything past maxImagesCount are dropped; the asset's kind is not checked
    // here.
    for (const PhotoAsset& a : options_.preselected)
        if (int(selected_.size()) < options_.maxImagesCount && !isSelected(a))
            selected_.push_back(a);
}

std::vector<PhotoAsset> PhotoPickerModel::assets() const
{
    std::vector<PhotoAsset> all =
        PhotoLibrary::shared().cameraRollAssets(options_.sortAscendingByModificationDate, options_.allowPickingVideo);
    // With images disallowed only videos remain, and with videos also disallowed the list is
    // empty.
    if (!options_.allowPickingImage)
        all.erase(std::remove_if(all.begin(), all.end(), [](const PhotoAsset& a) { return !a.isVideo; }), all.end());
    return all;
}

bool PhotoPickerModel::isSelected(const PhotoAsset& a) const
{
    return std::find(selected_.begin(), selected_.end(), a) != selected_.end();
}

bool PhotoPickerModel::toggle(const PhotoAsset& a)
{
    // Returns whether the selection changed: removing always works, even for a kind no longer
    // allowed.
    auto it = std::find(selected_.begin(), selected_.end(), a);
    if (it != selected_.end()) {
        selected_.erase(it);
        return true;
    }
    if (a.isVideo ? !options_.allowPickingVideo : !options_.allowPickingImage)
        return false;
    // With maxImagesCount 9 and nine chosen, a tenth is refused.
    if (int(selected_.size()) >= options_.maxImagesCount)
        return false;
    selected_.push_back(a);
    return true;
}

void PhotoPickerModel::setSelectOriginalPhoto(bool on) { original_ = on && options_.allowPickingOriginalPhoto; }

PhotoPickerModel::Result PhotoPickerModel::result() const
{
    Result r;
    r.isSelectOriginalPhoto = original_;
    for (const PhotoAsset& a : selected_) {
        // Loaded from disk now; a video or a file that has gone is left out of both lists, so
        // photos[i] always belongs to assets[i].
        QImage img = PhotoLibrary::shared().image(a, original_);
        if (img.isNull())
            continue;
        r.photos.push_back(img);
        r.assets.push_back(a);
    }
    return r;
}

}  // namespace pf
