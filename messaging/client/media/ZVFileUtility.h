#pragma once
// Names of the media cache and uploads: cache paths per user, conversation and media
// type, upload keys, media type names, atomic saving and free names. Any id or name
// that reaches the file system is one checked path component: a path with an unsafe
// part is empty. Stateless; any thread.

#include <QByteArray>
#include <QString>

#include <optional>

class ZVFileUtility {
public:
    // 1 image, 2 audio, 3 video, 4 file.
    static QString getMimeType(int mediaType);
    static QString getMediaDir(int mediaType);
    static QString getCateDir(int conversationType);
    // "<prefix>__ZV-yyyy-MM-dd_<0..9999>_<ms since 1970>".
    static QString generateKey(const QString& prefix);
    // MD5 of the address's UTF-8 bytes, 32 lower-case hex digits.
    static QString getFileKey(const QString& url);
    // <engine cache>/<user>/Cache/<conversation folder>/<target>/<media folder>/<key>;
    // empty when the user, target or key is not one safe path component.
    static QString getFileName(const QString& userId, const QString& key, int conversationType, int mediaType,
                               const QString& targetId);
    static bool isFileExist(const QString& path);
    // Creates the folders and writes atomically; false without a "/" or on failure.
    static bool saveFile(const QString& path, const QByteArray& content);
    // The whole file; nothing when the path is empty or the file does not read to its end.
    static std::optional<QByteArray> readFile(const QString& path);
    // The path when free, else "<path>_n.<ext>" (or "<path>_n") for the first free n.
    static QString getUniqueFileName(const QString& path);
    // A path inside this device's own media folders (the engine's cache, the file
    // messages' folder), with no ".." part.
    static bool isOwnMediaPath(const QString& path);
    // Not empty, no "/" or "\\", not "." or "..", no control character.
    static bool isSafeComponent(const QString& name);
};
