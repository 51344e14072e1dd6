#pragma once
// Loads pictures from web addresses with a memory cache and a disk cache (under the
// app home's Library/Caches/images). Image views and buttons use the shared one.
//
//   auto token = pf::ImageLoader::shared().load(url, [](const QImage& img, const QString& error,
//                                                     pf::ImageCacheType from) { ... });
//
// Completions run on the main thread: at once (inside load()) for a memory hit or a
// remembered failure, later for a disk hit (the file is read and decoded on a worker
// thread, off the layout path) and for a download. Each load's completion runs once,
// unless it was cancelled first. Several loads of one address share one disk read or
// download. Main thread only. Only http and https addresses load; others fail at once.
//
// Memory stays bounded: decoded pictures are kept up to a total cost (least recently
// used go first), a download stops at a byte cap or when it stalls, and an address
// that failed fails at once for a while instead of being fetched for every row.

#include "platform/net/HTTPClient.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QObject;

namespace pf {

enum class ImageCacheType { None, Disk, Memory };

class ImageLoader {
public:
    using Completion = std::function<void(const QImage& image, const QString& error, ImageCacheType from)>;
    using Token = unsigned long long;

    static constexpr qint64 kMemoryCostBytes = 48ll << 20;  // decoded pictures kept
    static constexpr qint64 kMaxDownloadBytes = 8ll << 20;  // one picture's download
    static constexpr int kTransferTimeoutMs = 15000;        // no bytes for this long
    static constexpr long long kFailureMemoryMs = 60000;    // on pf::Clock
    static constexpr int kParsedAddresses = 4096;

    static ImageLoader& shared();
    ImageLoader();
    ~ImageLoader();

    // Returns a token for cancel(); 0 when the completion already ran. An empty or
    // invalid address fails at once.
    Token load(const QUrl& url, Completion done);
    // The parsed form of an address text, remembered for the texts seen last: a row
    // bound again does not parse its picture's address again.
    QUrl urlFor(const QString& address);
    void cancel(Token token);
    // Stops every download; their completions never run.
    void cancelAll();
    // Downloads and disk reads in flight.
    int runningDownloads() const { return int(downloads_.size()); }

    // The cached picture (memory, else disk) or a null image.
    QImage cachedImage(const QUrl& url);
    void storeImage(const QImage& image, const QByteArray& data, const QUrl& url);
    // Also forgets the addresses that failed.
    void clearMemory();
    void clearDisk();
    int memoryCount() const { return int(memory_.count()); }
    // Bytes of the decoded pictures kept in memory.
    qint64 memoryCost() const { return qint64(memory_.totalCost()); }
    // Total bytes of the disk cache's files.
    qint64 diskSize() const;

    QString diskDirectory() const;
    void setDiskDirectory(const QString& dir);  // default: AppHome caches + "/images"
    // Path of the disk file for `url` (MD5 of the address, so no part of the
    // address reaches the file system).
    QString diskPathFor(const QUrl& url) const;

private:
    struct Download;
    void startDownload(const std::shared_ptr<Download>& dl);
    void startDiskRead(const std::shared_ptr<Download>& dl);
    void diskReadDone(const std::shared_ptr<Download>& dl, const QImage& image);
    void finished(const std::shared_ptr<Download>& dl, const HTTPResponse& response);
    void complete(const std::shared_ptr<Download>& dl, const QImage& image, const QString& error, ImageCacheType from);

    void remember(const QUrl& url, const QImage& image);
    // The disk file's picture when the index knows the file; no probe otherwise.
    QImage fromDisk(const QUrl& url);
    void indexDisk();
    QString diskName(const QUrl& url) const;

    QObject* mainContext_ = nullptr;  // disk reads come back through it
    QThreadPool diskPool_;
    QString diskDir_;
    // Keyed by the parsed address: hashing its parts costs less than writing it out
    // for every row bound.
    QCache<QUrl, QImage> memory_{kMemoryCostBytes};
    bool diskIndexed_ = false;                                // the folder exists and was listed once
    std::set<QString> diskFiles_;                             // names in the folder
    QHash<QString, QUrl> parsed_;                             // by address text, up to kParsedAddresses
    QHash<QUrl, std::pair<long long, QString>> failures_;     // by address: when, why
    std::map<QString, std::shared_ptr<Download>> downloads_;  // by encoded address
    std::map<Token, QString> tokens_;
    Token next_ = 1;
};

}  // namespace pf
