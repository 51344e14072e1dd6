#include "platform/media/ImageLoader.h"

#include "platform/foundation/AppHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

namespace pf {

struct ImageLoader::Download {
    QPointer<QNetworkReply> reply;
    std::map<Token, Completion> waiters;
};

namespace {
QString keyFor(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }
} // namespace

ImageLoader& ImageLoader::shared() {
    static ImageLoader* loader = new ImageLoader();  // lives as long as the process
    return *loader;
}

ImageLoader::ImageLoader() = default;

ImageLoader::~ImageLoader() {
    cancelAll();
    delete nam_;
}

QNetworkAccessManager* ImageLoader::nam() {
    if (!nam_) nam_ = new QNetworkAccessManager();
    return nam_;
}

QString ImageLoader::diskDirectory() const {
    if (!diskDir_.isEmpty()) return diskDir_;
    return AppHome::cachesPath() + QStringLiteral("/images");
}

void ImageLoader::setDiskDirectory(const QString& dir) { diskDir_ = dir; }

QString ImageLoader::diskPathFor(const QUrl& url) const {
    const QByteArray md5 = QCryptographicHash::hash(keyFor(url).toUtf8(), QCryptographicHash::Md5).toHex();
    return diskDirectory() + QLatin1Char('/') + QString::fromLatin1(md5);
}

QImage ImageLoader::cachedImage(const QUrl& url) {
    const QString key = keyFor(url);
    auto it = memory_.find(key);
    if (it != memory_.end()) return it->second;
    QFile f(diskPathFor(url));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QImage img = QImage::fromData(f.readAll());
    if (!img.isNull()) memory_[key] = img;
    return img;
}

void ImageLoader::storeImage(const QImage& image, const QByteArray& data, const QUrl& url) {
    if (image.isNull()) return;
    memory_[keyFor(url)] = image;
    QDir().mkpath(diskDirectory());
    QSaveFile f(diskPathFor(url));
    if (f.open(QIODevice::WriteOnly)) {
        if (data.isEmpty()) image.save(&f, "PNG");
        else f.write(data);
        f.commit();
    }
}

ImageLoader::Token ImageLoader::load(const QUrl& url, Completion done) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (done) done({}, QStringLiteral("unsupported address"), ImageCacheType::None);
        return 0;
    }
    const QString key = keyFor(url);
    if (auto it = memory_.find(key); it != memory_.end()) {
        if (done) done(it->second, {}, ImageCacheType::Memory);
        return 0;
    }
    {
        QFile f(diskPathFor(url));
        if (f.open(QIODevice::ReadOnly)) {
            QImage img = QImage::fromData(f.readAll());
            if (!img.isNull()) {
                memory_[key] = img;
                if (done) done(img, {}, ImageCacheType::Disk);
                return 0;
            }
        }
    }
    const Token token = next_++;
    tokens_[token] = key;
    auto& dl = downloads_[key];
    if (!dl) {
        dl = std::make_shared<Download>();
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = nam()->get(req);
        reply->setProperty("pf_image_key", key);
        dl->reply = reply;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finished(reply); });
    }
    dl->waiters[token] = std::move(done);
    return token;
}

void ImageLoader::finished(QNetworkReply* reply) {
    reply->deleteLater();
    const QString key = reply->property("pf_image_key").toString();
    auto it = downloads_.find(key);
    if (it == downloads_.end() || it->second->reply != reply) return;
    auto dl = it->second;
    downloads_.erase(it);
    for (const auto& [token, fn] : dl->waiters) tokens_.erase(token);

    QImage img;
    QString error;
    const QByteArray data = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else {
        img = QImage::fromData(data);
        if (img.isNull()) error = QStringLiteral("not a picture");
        else storeImage(img, data, QUrl(key));
    }
    for (auto& [token, fn] : dl->waiters)
        if (fn) fn(img, error, ImageCacheType::None);
}

void ImageLoader::cancel(Token token) {
    auto t = tokens_.find(token);
    if (t == tokens_.end()) return;
    const QString key = t->second;
    tokens_.erase(t);
    auto it = downloads_.find(key);
    if (it == downloads_.end()) return;
    it->second->waiters.erase(token);
    if (it->second->waiters.empty()) {
        QPointer<QNetworkReply> reply = it->second->reply;
        downloads_.erase(it);
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
}

void ImageLoader::cancelAll() {
    auto downloads = std::move(downloads_);
    downloads_.clear();
    tokens_.clear();
    for (auto& [key, dl] : downloads) {
        if (dl->reply) {
            dl->reply->disconnect();
            dl->reply->abort();
            dl->reply->deleteLater();
        }
    }
}

void ImageLoader::clearMemory() { memory_.clear(); }

void ImageLoader::clearDisk() { QDir(diskDirectory()).removeRecursively(); }

qint64 ImageLoader::diskSize() const {
    qint64 total = 0;
    QDirIterator it(diskDirectory(), QDir::Files);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace pf
