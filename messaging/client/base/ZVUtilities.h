#pragma once
// Helpers of the client layer: its folders, path tests and repair, Base64, and the size
// a text takes when drawn.

#include <QByteArray>
#include <QFont>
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

    // The size `text` takes drawn with `font` within `constraint`, wrapping lines.
    static QSizeF getTextDrawingSize(const QString& text, const QFont& font, const QSizeF& constraint);
};
