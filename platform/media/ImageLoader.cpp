/*
 * Pictures are loaded by http(s) address through three layers: an in-memory cache costed by byte
 * size, a disk folder of files named by the MD5 of the encoded address, and the HTTP client.
 * Requests for the same address share one Download, keyed by the encoded address; each caller gets
 * a token mapped in tokens_, and complete() answers all waiters at once. Disk reads run on a
 * two-thread pool and post their result back to mainContext_, while downloads answer on the main
 * executor; both hold only a weak pointer, so a Download dropped by cancel is ignored when its
 * result arrives. Failures are remembered for kFailureMemoryMs so repeated loads fail at once.
 */
#include "platform/media/ImageLoader.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace pf {

// Waiters are keyed by token so cancel can remove one caller; std::map calls them in increasing
// token order.
struct ImageLoader::Download {
    QUrl url;
    HTTPClientTaskPtr task;  // null while the disk file is read
    std::map<Token, Completion> waiters;
};

namespace {
// This string keys downloads_ and tokens_ and feeds the disk name, so two QUrls that encode alike
// share all three.
QString keyFor(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }
}  // namespace

ImageLoader& ImageLoader::shared()
{
    // Never deleted, so no destructor runs for the shared loader at exit.
    static ImageLoader* loader = new ImageLoader();  // lives as long as the process
    return *loader;
}

// At most two disk reads run at once.
ImageLoader::ImageLoader() : mainContext_(new QObject()) { diskPool_.setMaxThreadCount(2); }

ImageLoader::~ImageLoader()
{
    cancelAll();
    // Reads still running post to the context; deleting it after they end drops them.
    diskPool_.waitForDone();
    delete mainContext_;
}

QString ImageLoader::diskDirectory() const
{
    if (!diskDir_.isEmpty())
        return diskDir_;
    return AppHome::cachesPath() + QStringLiteral("/images");
}

void ImageLoader::setDiskDirectory(const QString& dir)
{
    diskDir_ = dir;
    // Clearing the index makes the next indexDisk scan the new folder.
    diskIndexed_ = false;
    diskFiles_.clear();
}

QString ImageLoader::diskName(const QUrl& url) const
{
    // Thirty-two hex characters; the same address always maps to the same file.
    return QString::fromLatin1(QCryptographicHash::hash(keyFor(url).toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ImageLoader::diskPathFor(const QUrl& url) const { return diskDirectory() + QLatin1Char('/') + diskName(url); }

void ImageLoader::indexDisk()
{
    // Once per folder: rows bound while scrolling then ask a set, not the file system.
    if (diskIndexed_)
        return;
    diskIndexed_ = true;
    diskFiles_.clear();
    // Created here so the first store has a folder; files added later from outside are not seen
    // until the index is reset.
    QDir().mkpath(diskDirectory());
    const QStringList names = QDir(diskDirectory()).entryList(QDir::Files);
    diskFiles_.insert(names.begin(), names.end());
}

void ImageLoader::remember(const QUrl& url, const QImage& image)
{
    // A picture dearer than the whole budget is shown but not kept.
    memory_.insert(url, new QImage(image), qsizetype(std::max<qint64>(1, image.sizeInBytes())));
}

// Reads synchronously on the calling thread, unlike startDiskRead.
QImage ImageLoader::fromDisk(const QUrl& url)
{
    indexDisk();
    const QString name = diskName(url);
    if (!diskFiles_.count(name))
        return {};
    QFile f(diskDirectory() + QLatin1Char('/') + name);
    QImage img;
    if (f.open(QIODevice::ReadOnly))
        img = QImage::fromData(f.readAll());
    if (img.isNull())
        diskFiles_.erase(name);  // gone or spoilt: fetch it again
    return img;
}

// Memory first, then disk, promoting a disk hit to memory; never goes to the network.
QImage ImageLoader::cachedImage(const QUrl& url)
{
    if (const QImage* hit = memory_.object(url))
        return *hit;
    QImage img = fromDisk(url);
    if (!img.isNull())
        remember(url, img);
    return img;
}

void ImageLoader::storeImage(const QImage& image, const QByteArray& data, const QUrl& url)
{
    if (image.isNull())
        return;
    remember(url, image);
    indexDisk();
    QSaveFile f(diskPathFor(url));
    // QSaveFile writes beside the target and renames on commit, so a half-written file never
    // appears; the server's bytes are kept when given, otherwise PNG. The index learns the name
    // only after a successful commit.
    if (f.open(QIODevice::WriteOnly)) {
        if (data.isEmpty())
            image.save(&f, "PNG");
        else
            f.write(data);
        if (f.commit())
            diskFiles_.insert(diskName(url));
    }
}

// Token 0 means done was already called before returning and there is nothing to cancel. Order:
// address check, memory, remembered failure, then join or start a download.
ImageLoader::Token ImageLoader::load(const QUrl& url, Completion done)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)) {
        if (done)
            done({}, QStringLiteral("unsupported address"), ImageCacheType::None);
        return 0;
    }
    if (const QImage* hit = memory_.object(url)) {
        const QImage img = *hit;  // the completion may load more and push it out
        if (done)
            done(img, {}, ImageCacheType::Memory);
        return 0;
    }
    if (auto f = failures_.find(url); f != failures_.end()) {
        // A failure older than kFailureMemoryMs is dropped and the load goes ahead.
        if (Clock::shared().nowMs() - f->first < kFailureMemoryMs) {
            const QString error = f->second;
            if (done)
                done({}, error, ImageCacheType::None);
            return 0;
        }
        failures_.erase(f);
    }
    const QString key = keyFor(url);
    const Token token = next_++;
    tokens_[token] = key;
    auto& dl = downloads_[key];
    // Only the first caller for an address creates the Download and picks disk when the index has
    // its name, otherwise the network; later callers just join.
    if (!dl) {
        dl = std::make_shared<Download>();
        dl->url = url;
        indexDisk();
        if (diskFiles_.count(diskName(url)))
            startDiskRead(dl);
        else
            startDownload(dl);
    }
    // Added after starting: a disk read answers through a queued call, so by then every waiter is
    // in place.
    dl->waiters[token] = std::move(done);
    return token;
}

QUrl ImageLoader::urlFor(const QString& address)
{
    if (auto it = parsed_.constFind(address); it != parsed_.cend())
        return *it;
    // At kParsedAddresses the whole cache is emptied rather than trimmed.
    if (parsed_.size() >= kParsedAddresses)
        parsed_.clear();
    return *parsed_.insert(address, QUrl(address));
}

void ImageLoader::startDiskRead(const std::shared_ptr<Download>& dl)
{
    const QString path = diskPathFor(dl->url);
    std::weak_ptr<Download> weak = dl;
    QObject* context = mainContext_;
    diskPool_.start([this, path, weak, context] {
        // Rows scrolled past cancel their loads: their queued reads are skipped.
        if (weak.expired())
            return;
        QImage img;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            img = QImage::fromData(f.readAll());
        QMetaObject::invokeMethod(
            context,
            [this, weak, img] {
                if (auto dl = weak.lock())
                    diskReadDone(dl, img);  // none left: cancelled
            },
            Qt::QueuedConnection);
    });
}

void ImageLoader::diskReadDone(const std::shared_ptr<Download>& dl, const QImage& image)
{
    // A newer Download may have replaced this one after a cancel and a new load; only the current
    // one goes on.
    auto it = downloads_.find(keyFor(dl->url));
    if (it == downloads_.end() || it->second != dl)
        return;
    if (image.isNull()) {
        diskFiles_.erase(diskName(dl->url));  // gone or spoilt: fetch it again
        // A failed read falls back to the network with the same Download and waiters, which stays
        // in downloads_.
        startDownload(dl);
        return;
    }
    downloads_.erase(it);
    // Remembered before complete, so a completion that loads the same address hits memory.
    remember(dl->url, image);
    complete(dl, image, {}, ImageCacheType::Disk);
}

void ImageLoader::startDownload(const std::shared_ptr<Download>& dl)
{
    HTTPRequest req;
    req.url = dl->url;
    req.followRedirects = true;
    req.timeoutMs = kTransferTimeoutMs;
    req.maxBodyBytes = kMaxDownloadBytes;
    std::weak_ptr<Download> weak = dl;
    // The task is kept so cancel can stop it; the callback checks the weak pointer first.
    dl->task = HTTPClient::send(req, mainExecutor(), [this, weak](const HTTPResponse& r) {
        if (auto dl = weak.lock())
            finished(dl, r);
    });
}

void ImageLoader::complete(const std::shared_ptr<Download>& dl, const QImage& image, const QString& error,
                           ImageCacheType from)
{
    // Tokens are erased first, so cancel from inside a completion finds nothing to do; every
    // waiter gets the same image, error and source.
    for (const auto& [token, fn] : dl->waiters)
        tokens_.erase(token);
    for (auto& [token, fn] : dl->waiters)
        if (fn)
            fn(image, error, from);
}

void ImageLoader::finished(const std::shared_ptr<Download>& dl, const HTTPResponse& response)
{
    auto it = downloads_.find(keyFor(dl->url));
    if (it == downloads_.end() || it->second != dl)
        return;
    downloads_.erase(it);
    dl->task = nullptr;

    QImage img;
    QString error;
    // Checked in order: oversized body, no reply at all, non-success status, then undecodable
    // data.
    if (response.outcome == HTTPResponse::TooLarge) {
        error = QStringLiteral("picture too large");
    } else if (!response.hasReply()) {
        // A picture cut short is never shown or kept: the client refuses any body its
        // framing did not end.
        error = response.errorText;
    } else if (!response.isSuccess()) {
        // A 404 reply gives "HTTP status 404".
        error = QStringLiteral("HTTP status %1").arg(response.statusCode);
    } else {
        img = QImage::fromData(response.body);
        if (img.isNull())
            error = QStringLiteral("not a picture");
        else
            storeImage(img, response.body, dl->url);
    }
    if (!error.isEmpty()) {
        // Rows bound again while scrolling get the failure at once for a while.
        const long long now = Clock::shared().nowMs();
        // At 4096 entries expired failures are dropped first; if still full, all are cleared.
        if (failures_.size() >= 4096)
            failures_.removeIf([now](const auto& f) { return now - f.value().first >= kFailureMemoryMs; });
        if (failures_.size() >= 4096)
            failures_.clear();
        failures_.insert(dl->url, {now, error});
    }
    // A fresh fetch reports ImageCacheType::None; a failure reports a null image with its error.
    complete(dl, img, error, ImageCacheType::None);
}

void ImageLoader::cancel(Token token)
{
    // An unknown or already completed token is ignored.
    auto t = tokens_.find(token);
    if (t == tokens_.end())
        return;
    const QString key = t->second;
    tokens_.erase(t);
    auto it = downloads_.find(key);
    if (it == downloads_.end())
        return;
    it->second->waiters.erase(token);
    // When the last waiter leaves, the Download is erased before its task is cancelled, so the
    // stale checks ignore any late answer and a queued disk read skips.
    if (it->second->waiters.empty()) {
        const HTTPClientTaskPtr task = std::move(it->second->task);
        downloads_.erase(it);
        if (task)
            task->cancel();
    }
}

void ImageLoader::cancelAll()
{
    // No waiter is called; pending disk reads find their Download gone and skip.
    auto downloads = std::move(downloads_);
    downloads_.clear();
    tokens_.clear();
    for (auto& [key, dl] : downloads)
        if (dl->task)
            dl->task->cancel();
}

void ImageLoader::clearMemory()
{
    // The disk folder and running loads are left alone.
    memory_.clear();
    failures_.clear();
    parsed_.clear();
}

void ImageLoader::clearDisk()
{
    QDir(diskDirectory()).removeRecursively();
    // The next indexDisk recreates the folder.
    diskIndexed_ = false;
    diskFiles_.clear();
}

qint64 ImageLoader::diskSize() const
{
    qint64 total = 0;
    // Scans the folder on every call without using the index and without descending into
    // subfolders.
    QDirIterator it(diskDirectory(), QDir::Files);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

}  // namespace pf
