#pragma once
// A picture with a size in points. Named pictures come from the resource folders
// (name.png, name@2x.png, name@3x.png or name.jpg); a missing name gives a null
// image (and one warning), never a crash.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace ui {

class Image {
public:
    // How bars and buttons draw it: Template pictures are drawn as a silhouette in
    // the tint colour; Automatic lets the bar decide (tab bars tint them).
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

    Image() = default;
    // `scale` pixels per point (2 for an @2x picture).
    explicit Image(QImage image, double scale = 1);

    static Image named(const QString& name);
    static Image fromFile(const QString& path);
    static Image fromData(const QByteArray& data, double scale = 1);
    // A picture of one colour (1 x 1 point unless given).
    static Image fromColor(const Color& color, Size size = {1, 1});

    // Folders searched by named(), in order. By default: each folder in the
    // environment variable FARMLINK_RESOURCES (separated by ':'), then the
    // repository's resources/ folder.
    static QStringList resourceDirectories();
    static void addResourceDirectory(const QString& dir);  // searched first
    static void clearNamedCache();

    bool isNull() const { return image_.isNull(); }
    Size size() const;  // in points
    double scale() const { return scale_; }
    const QImage& qimage() const { return image_; }
    // The name it was loaded by (empty for other pictures).
    QString name() const { return name_; }

    RenderingMode renderingMode() const { return mode_; }
    Image withRenderingMode(RenderingMode mode) const;
    // The silhouette filled with `color` (for template drawing).
    Image tinted(const Color& color) const;

    // Same picture data (or both null).
    friend bool operator==(const Image& a, const Image& b);

private:
    QImage image_;
    double scale_ = 1;
    QString name_;
    RenderingMode mode_ = RenderingMode::Automatic;
};

}  // namespace ui
