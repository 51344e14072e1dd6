#pragma once
// Helpers of the client layer: its folders, path tests and repair, Base64, and the size
// a text takes when drawn.

#include "platform/net/Reachability.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class ZVUtilities {
public:
    // The folders in full, however the home is given.
    // <caches>/Zuvonet: engine log, protocol log, media cache.
    static QString zuvoImageCacheDirectory();
    // <home>/Documents.
    static QString applicationDocumentsDirectory();
    // <home>/<file message path of the settings file>: where file messages are kept.
    static QString getFileStoragePath();

    // Lower-cased, not empty, starting "http" or "ftp".
    static bool isRemoteUrl(const QString& text);
    // Lower-cased, not empty, starting "/", "~" or "file:///".
    static bool isLocalPath(const QString& text);
    // Not empty, neither local nor of any scheme: a path from the folder the app started in.
    static bool isRelativePath(const QString& text);
    // A local path to a file that no longer exists (the app's home moved) is re-rooted:
    // the part from "Documents", "Library" or "tmp" on, under the current home. A
    // relative path comes back in full: as it is when its file is there, else re-rooted.
    // Any other text, and any path holding a ".." component, comes back unchanged.
    static QString getCorrectedFilePath(const QString& path);

    // The device as the connect packet describes it: the model id through the table of
    // known models (an id not in it unchanged), the system's version, the network from
    // reachability and the carrier (empty: this platform has no SIM card).
    static QString currentDeviceModel();
    static QString deviceModelName(const QString& identifier);
    static QString currentSystemVersion();
    static QString currentNetWork();
    // "ZV_NotReachable", "WIFI", "WWAN", or empty text for an unknown state.
    static QString networkName(pf::Reachability::Status status);
    static QString currentCarrier();

    // Standard Base64 with padding and no line breaks; empty for empty data.
    static QString base64EncodedStringFrom(const QByteArray& data);
    // Skips white space and "="; empty data for an empty text; none for an absent text,
    // a character outside the alphabet, or a last group of one character.
    static std::optional<QByteArray> dataWithBase64EncodedString(const std::optional<QString>& text);

    // JPEG of the picture at `quality` (0..1); none for no picture.
    static std::optional<QByteArray> compressedImage(const QImage& image, double quality);
    // The picture fitted into `target` (aspect kept, never enlarged) as JPEG at `quality`.
    // A target side of 0 bounds nothing in that direction.
    static std::optional<QByteArray> compressedImageAndScalingSize(const QImage& image, const QSizeF& target,
                                                                   double quality);
    // A thumbnail for `target`: a picture scaled to fit it (small ones enlarged); a long
    // picture (one side over 2.4 times the other) scaled so its short side is 100/240 of
    // the target and cut to the target's middle. None, with the log line "could not
    // scale image", for no picture or an empty target.
    static std::optional<QImage> generateThumbnail(const QImage& image, const QSizeF& target);
    // The whole picture scaled to fit `target` (small ones enlarged); none as above.
    static std::optional<QImage> imageByScalingAndCropSize(const QImage& image, const QSizeF& target);
    // A picture from a peer's bytes, decoded only when its size is known and neither side
    // is over kMaxPeerImageSide; a null picture otherwise (the view shows a placeholder).
    static constexpr int kMaxPeerImageSide = 2048;
    static QImage imageFromData(const QByteArray& data);
    // The picture's size fitted into `target` as above.
    static QSize fittedSize(const QSize& size, const QSizeF& target);

    // The size `text` takes drawn with `font` within `constraint`, wrapping lines.
    static QSizeF getTextDrawingSize(const QString& text, const QFont& font, const QSizeF& constraint);
};
