/*
 * Static helpers for the client's media files. They map media and conversation types to names and
 * directories and derive keys. Cache paths are built only from components that pass
 * isSafeComponent. Other helpers read a whole file, write one atomically, choose a free file name
 * and check that a path lies under one of the app's media roots.
 */
#include "messaging/client/media/ZVFileUtility.h"

#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>

// Unknown types map to the generic name. These names use "_" where a MIME type has "/".
QString ZVFileUtility::getMimeType(int mediaType)
{
    switch (mediaType) {
    case ZVMediaType::Image:
        return QStringLiteral("image_jpeg");
    case ZVMediaType::Audio:
        return QStringLiteral("audio_amr");
    case ZVMediaType::Video:
        return QStringLiteral("video_3gpp");
    default:
        return QStringLiteral("application_octet-stream");
    }
}

// Image and every unknown type share "image".
QString ZVFileUtility::getMediaDir(int mediaType)
{
    switch (mediaType) {
    case ZVMediaType::Audio:
        return QStringLiteral("audio");
    case ZVMediaType::Video:
        return QStringLiteral("video");
    case ZVMediaType::File:
        return QStringLiteral("file");
    default:
        return QStringLiteral("image");
    }
}

// Unknown types, private chats included, go to "private".
QString ZVFileUtility::getCateDir(int conversationType)
{
    switch (conversationType) {
    case ZVConversationType::Discussion:
        return QStringLiteral("discussion");
    case ZVConversationType::Group:
        return QStringLiteral("group");
    case ZVConversationType::ChatRoom:
        return QStringLiteral("chatroom");
    case ZVConversationType::CustomerService:
        return QStringLiteral("reception");
    default:
        return QStringLiteral("private");
    }
}

QString ZVFileUtility::generateKey(const QString& prefix)
{
    const QDateTime now = pf::Clock::shared().currentDateTime();
    // Format "<prefix>__ZV-<local yyyy-MM-dd>_<0..9999>_<ms since 1970>". The random part and the
    // milliseconds separate keys made on the same day.
    return QStringLiteral("%1__ZV-%2_%3_%4")
        .arg(prefix, now.toLocalTime().toString(QStringLiteral("yyyy'-'MM'-'dd")))
        .arg(QRandomGenerator::global()->bounded(10000))
        .arg(now.toMSecsSinceEpoch());
}

QString ZVFileUtility::getFileKey(const QString& url)
{
    // 32 lowercase hex characters of the MD5 of the UTF-8 address; the same address always gives
    // the same key.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool ZVFileUtility::isSafeComponent(const QString& name)
{
    // Rejects empty names, "." and "..", separators and control characters, so a component cannot
    // climb out of its directory or split into two levels.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QString ZVFileUtility::getFileName(const QString& userId, const QString& key, int conversationType, int mediaType,
                                   const QString& targetId)
{
    // Any unsafe component yields an empty path instead of a file name.
    if (!isSafeComponent(userId) || !isSafeComponent(targetId) || !isSafeComponent(key))
        return QString();
    // Layout: <cache>/<user>/Cache/<category>/<target>/<media>/<key>.
    return ZVUtilities::zuvoImageCacheDirectory() + QLatin1Char('/') + userId + QStringLiteral("/Cache/") +
           getCateDir(conversationType) + QLatin1Char('/') + targetId + QLatin1Char('/') + getMediaDir(mediaType) +
           QLatin1Char('/') + key;
}

// Directories count as not existing.
bool ZVFileUtility::isFileExist(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

std::optional<QByteArray> ZVFileUtility::readFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // An error during the read gives none; an empty file gives an empty array.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool ZVFileUtility::saveFile(const QString& path, const QByteArray& content)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    // slash 0 means a file directly under "/".
    if (!QDir().mkpath(slash == 0 ? QStringLiteral("/") : path.left(slash)))
        return false;
    // QSaveFile writes to a temporary and commit renames it over the target, so a failed or short
    // write leaves any earlier file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size())
        return false;
    return file.commit();
}

QString ZVFileUtility::getUniqueFileName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // An extension counts only when the dot is inside the last name and not at its end: "a.jpg"
    // becomes "a_1.jpg", while ".profile", "a." and "d.v2/file" get "_1" appended.
    const bool hasExtension = dot > slash + 1 && dot < path.size() - 1;
    const QString stem = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot + 1) : QString();
    // Tries 1, 2, 3 and so on until a name is free.
    for (int n = 1;; ++n) {
        const QString candidate = hasExtension ? QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(extension)
                                               : QStringLiteral("%1_%2").arg(stem).arg(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool ZVFileUtility::isOwnMediaPath(const QString& path)
{
    // Any ".." substring is rejected, even inside a name such as "a..b".
    if (path.isEmpty() || path.contains(QLatin1String("..")))
        return false;
    QString local = path;
    if (local.startsWith(QLatin1String("file://")))
        local = QUrl(local).toLocalFile();
    // A relative path is read from the folder the app runs in.
    const QString clean = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
    // Both sides are cleaned and the root gets a trailing "/", so "/cache2/x" does not count as
    // under "/cache", and the root itself is not accepted.
    for (const QString& root : {ZVUtilities::zuvoImageCacheDirectory(), ZVUtilities::getFileStoragePath()}) {
        const QString base = QDir::cleanPath(root);
        if (!base.isEmpty() && clean.startsWith(base + QLatin1Char('/')))
            return true;
    }
    return false;
}
