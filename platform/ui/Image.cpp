/*
 * Loads, caches and transforms pictures measured in points. Image keeps its QImage at a device
 * pixel ratio of 1 and stores the scale on its own, so size() divides pixels by that scale.
 * named() searches the folders from resourceDirectories() in order and tries several file suffixes
 * in each folder. Each picture it finds is cached under the name asked for, in a process-wide
 * table that addResourceDirectory() and clearNamedCache() empty. A name that fails is warned about
 * once and is not cached, so every later call searches for it again.
 */
#include "platform/ui/Image.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace ui {

namespace {

QStringList& extraDirs()
{
    // Folders added by addResourceDirectory(), most recent first; they are searched before the
    // environment's folders and the repository's folder.
    static QStringList dirs;
    return dirs;
}

QHash<QString, Image>& namedCache()
{
    // Found pictures, keyed by the name exactly as asked for, so "a" and "a.png" are separate
    // entries even though they load the same files.
    static QHash<QString, Image> cache;
    return cache;
}

QSet<QString>& warned()
{
    // Names already warned about. This set is never cleared, so a name warns once per process even
    // after the picture cache is emptied.
    static QSet<QString> names;
    return names;
}

// A name is one file name: no folders, nothing that climbs out of the resource folder.
bool validName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

// A scale of zero or below becomes 1, so size() never divides by zero.
Image::Image(QImage image, double scale) : image_(std::move(image)), scale_(scale > 0 ? scale : 1)
{
    // Qt reads "@2x" files with a pixel ratio of 2; the scale is kept here instead,
    // so drawing and tinting work in plain pixels.
    image_.setDevicePixelRatio(1);
}

Size Image::size() const
{
    if (image_.isNull())
        return {};
    // A 200 x 100 pixel picture at scale 2 gives 100 x 50 points.
    return {image_.width() / scale_, image_.height() / scale_};
}

QStringList Image::resourceDirectories()
{
    QStringList dirs = extraDirs();
    const QString env = qEnvironmentVariable("FARMLINK_RESOURCES");
    // Empty entries, such as those from "::" or a trailing ':', are skipped.
    for (const QString& d : env.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << d;
    // The repository's resources/ folder, found from this source file's place.
    static const QString repo = QStringLiteral(FARMLINK_SOURCE_DIR "/resources");
    dirs << QFileInfo(repo).absoluteFilePath();
    return dirs;
}

void Image::addResourceDirectory(const QString& dir)
{
    // Removing the folder first keeps it listed once, so adding it again moves it to the front.
    // The cache is dropped because a picture found earlier may now be shadowed by one in this
    // folder.
    extraDirs().removeAll(dir);
    extraDirs().prepend(dir);
    namedCache().clear();
}

void Image::clearNamedCache() { namedCache().clear(); }

Image Image::named(const QString& name)
{
    if (auto it = namedCache().constFind(name); it != namedCache().constEnd())
        return *it;
    Image result;
    if (validName(name)) {
        const QString base = name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name;
        struct Candidate {
            QString suffix;
            double scale;
        };
        // Within one folder @2x is tried first, then 1x, then @3x, then .jpg; the first file that
        // exists and decodes is used.
        const Candidate candidates[] = {{QStringLiteral("@2x.png"), 2},
                                        {QStringLiteral(".png"), 1},
                                        {QStringLiteral("@3x.png"), 3},
                                        {QStringLiteral(".jpg"), 1}};
        // Folders form the outer loop, so a 1x file in an earlier folder beats an @2x file in a
        // later one.
        for (const QString& dir : resourceDirectories()) {
            for (const auto& c : candidates) {
                const QString path = dir + QLatin1Char('/') + base + c.suffix;
                if (!QFileInfo::exists(path))
                    continue;
                QImage img(path);
                // A file that exists but does not decode is passed over for the next candidate.
                if (img.isNull())
                    continue;
                result = Image(img, c.scale);
                break;
            }
            if (!result.isNull())
                break;
        }
    }
    if (result.isNull()) {
        if (!warned().contains(name)) {
            warned().insert(name);
            qWarning() << "ui::Image::named: no picture named" << name;
        }
        return {};
    }
    // The name is stored before caching, so copies handed out from the cache report it too.
    result.name_ = name;
    namedCache().insert(name, result);
    return result;
}

Image Image::fromFile(const QString& path)
{
    QImage img(path);
    double scale = 1;
    const QString base = QFileInfo(path).completeBaseName();
    if (base.endsWith(QLatin1String("@2x")))
        scale = 2;
    else if (base.endsWith(QLatin1String("@3x")))
        scale = 3;
    return Image(img, scale);
}

Image Image::fromData(const QByteArray& data, double scale) { return Image(QImage::fromData(data), scale); }

Image Image::fromColor(const Color& color, Size size)
{
    // Point sizes are rounded up to whole pixels, with at least 1: a 2.3 x 0 size gives a 3 x 1
    // image.
    const int w = std::max(1, int(std::ceil(size.width))), h = std::max(1, int(std::ceil(size.height)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(color.toQColor());
    return Image(img, 1);
}

Image Image::withRenderingMode(RenderingMode mode) const
{
    Image copy = *this;
    copy.mode_ = mode;
    return copy;
}

Image Image::tinted(const Color& color) const
{
    if (image_.isNull())
        return *this;
    // The picture is drawn first, then the fill with SourceIn keeps the fill colour only where the
    // picture has alpha. The result is a silhouette of the same pixel size, and the copy keeps its
    // scale, name and rendering mode.
    QImage out(image_.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(0, 0, image_);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color.toQColor());
    p.end();
    Image copy = *this;
    copy.image_ = out;
    return copy;
}

bool operator==(const Image& a, const Image& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // Equal cache keys are a quick match for copies that share data; otherwise the pixels are
    // compared. Scale, name and rendering mode play no part.
    return a.image_.cacheKey() == b.image_.cacheKey() || a.image_ == b.image_;
}

}  // namespace ui
