#pragma once
// Helpers of the client layer: its folders, path tests and repair, Base64, and the size
// a text takes when drawn.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class ZVUtilities {
public:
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
    // A local path to a file that no longer exists (the app's home moved) is re-rooted:
    // the part from "Documents", "Library" or "tmp" on, under the current home. Any
    // other text, and any path holding a ".." component, comes back unchanged.
    static QString getCorrectedFilePath(const QString& path);

    // The device as the connect packet describes it.
    static QString currentDeviceModel();
    static QString currentSystemVersion();
    // "WIFI", "4G" (any cellular link) or "" without a network.
    static QString currentNetWork();
    // None: this platform has no carrier.
    static std::optional<QString> currentCarrier();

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
    // A thumbnail that fits `target` (aspect kept, never enlarged; a side of 0 bounds
    // nothing); none, with the log line "could not scale image", for no picture.
    static std::optional<QImage> generateThumbnail(const QImage& image, const QSizeF& target);
    // The picture's size fitted into `target` as above.
    static QSize fittedSize(const QSize& size, const QSizeF& target);

    // The size `text` takes drawn with `font` within `constraint`, wrapping lines.
    static QSizeF getTextDrawingSize(const QString& text, const QFont& font, const QSizeF& constraint);
};
