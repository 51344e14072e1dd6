/*
 * Measures text, tests moments against today, draws framed round pictures and one-pixel colour
 * images, and turns nested variant maps and lists into log text. The three date tests convert both
 * the given moment and pf::clock()'s now into the zone held behind zoneMutex, so a zone set
 * through setTimeZone changes every later comparison. The log describers call each other by the
 * variant's type, so nesting of any depth is written out.
 */
#include "app/Extensions.h"

#include "platform/foundation/Clock.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringList>

#include <atomic>
#include <mutex>

// Each '\n'-separated line is measured on its own: the heights add up and the width is that of the
// widest line. For example, "ab\n\ncd" counts three lines, and the empty middle one adds one font
// height.
QSizeF StringExtension::sizeWithFont(const QString& text, const QFont& font, double maxW)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    QFontMetricsF fm(font);
    // Qt's layout works in ints inside; beyond this width nothing wraps anyway.
    constexpr double kNoWrap = 1e7;
    const QStringList lines = text.split(QLatin1Char('\n'));
    double width = 0;
    double height = 0;
    for (const QString& line : lines) {
        // The default maxW (kUnbounded) is above kNoWrap, so unwrapped text takes this path. An
        // empty line also takes it, so it still counts one font height.
        if (maxW >= kNoWrap || line.isEmpty()) {
            width = std::max(width, fm.horizontalAdvance(line));
            height += fm.height();
            continue;
        }
        // A height of kNoWrap leaves the wrapped rows unlimited in height, and the returned height
        // covers every row.
        const QRectF r = fm.boundingRect(QRectF(0, 0, maxW, kNoWrap), Qt::TextWordWrap, line);
        width = std::max(width, r.width());
        height += r.height();
    }
    return QSizeF(width, height);
}

namespace {

std::mutex zoneMutex;
// The zone is set to the system's on the first call, and every read and write goes through
// zoneMutex.
QTimeZone& zoneStorage()
{
    static QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// The moment is converted into the held zone before the date is taken, so 23:30 UTC already falls
// on the next day in a zone eight hours ahead.
QDate dayOf(const QDateTime& dt)
{
    return dt.toTimeZone(DateExtension::timeZone()).date();
}

QDate today()
{
    // Now comes from pf::clock() and passes through the same zone as the dates it is compared
    // with.
    return dayOf(pf::clock().currentDateTime());
}

} // namespace

QTimeZone DateExtension::timeZone()
{
    std::lock_guard lock(zoneMutex);
    return zoneStorage();
}

void DateExtension::setTimeZone(const QTimeZone& zone)
{
    std::lock_guard lock(zoneMutex);
    zoneStorage() = zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

bool DateExtension::isThisYear(const QDateTime& date)
{
    // An invalid QDateTime makes all three tests false.
    return date.isValid() && dayOf(date).year() == today().year();
}

bool DateExtension::isToday(const QDateTime& date)
{
    return date.isValid() && dayOf(date) == today();
}

bool DateExtension::isYesterday(const QDateTime& date)
{
    // Calendar days, not 24-hour spans: 23:59 and 00:01 of the day before both count.
    return date.isValid() && dayOf(date).daysTo(today()) == 1;
}

QImage ImageTool::imageWithImage(const QImage& image, double border, const QColor& borderColor)
{
    if (image.isNull())
        return QImage();
    // Sizes are in points (pixels divided by the picture's own ratio). The output is rendered at
    // the primary screen's ratio, which stays 1 without a GUI application.
    const double dpr = image.devicePixelRatio();
    const double w = image.width() / dpr;
    const double h = image.height() / dpr;
    // The disc's side is the shorter side plus two borders. For example, a 100×80-point picture
    // with border 4 gives min(108, 88) = 88.
    const double side = std::min(w + 2 * border, h + 2 * border);
    if (side <= 0)
        return QImage();
    double scale = 1.0;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen())
        scale = app->primaryScreen()->devicePixelRatio();
    // At least one pixel, even when side times scale rounds to zero.
    const int px = std::max(1, qRound(side * scale));
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, side, side));
    // The whole disc is filled in borderColor first. The picture then goes inside an ellipse inset
    // by border, so a ring of that width shows around it.
    p.fillPath(disc, borderColor);
    QPainterPath clip;
    clip.addEllipse(QRectF(border, border, w, h));
    p.setClipPath(clip);
    p.drawImage(QRectF(border, border, w, h), image);
    p.end();
    return out;
}

QImage Tools::createImageWithColor(const QColor& color)
{
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(color);
    return img;
}

namespace {

// Removes the last comma anywhere in the text. The describers call this after the closing bracket,
// so it drops the final entry's comma: "[\n1,\n2,\n]" becomes "[\n1,\n2\n]", and an empty "[\n]"
// stays as it is.
QString dropLastComma(QString text)
{
    const qsizetype i = text.lastIndexOf(QLatin1Char(','));
    if (i >= 0)
        text.remove(i, 1);
    return text;
}

} // namespace

// Entries come in QVariantMap's key order, each written as a tab-indented "key = value," line.
QString LogText::describe(const QVariantMap& dict)
{
    QString out = QStringLiteral("{\n");
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        out += QStringLiteral("\t%1 = %2,\n").arg(it.key(), describe(it.value()));
    out += QLatin1Char('}');
    return dropLastComma(out);
}

QString LogText::describe(const QVariantList& array)
{
    QString out = QStringLiteral("[\n");
    for (const QVariant& v : array)
        out += QStringLiteral("%1,\n").arg(describe(v));
    out += QLatin1Char(']');
    return dropLastComma(out);
}

// Nested maps and lists recurse. Any other value uses QVariant::toString, which gives empty text
// for types it cannot convert.
QString LogText::describe(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return describe(value.toMap());
    if (value.typeId() == QMetaType::QVariantList)
        return describe(value.toList());
    return value.toString();
}
