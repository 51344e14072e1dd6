/*
 * Implements the measuring, date, picture and log helpers. The date tests turn both the given time
 * and the clock's now into calendar days in one shared zone, read only through timeZone(). That
 * zone is a function-local static guarded by zoneMutex for every read and write. The picture
 * helper draws at the screen's scale, and the log texts recurse through nested maps and lists.
 */
#include "common/Extensions.h"

#include "platform/foundation/Clock.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <mutex>

ui::Size StringExtension::sizeWithFont(const QString& text, const ui::Font& font, double maxW)
{
    return ui::sizeOfText(text, font, maxW);
}

namespace {

std::mutex zoneMutex;
QTimeZone& zoneStorage()
{
    // Starts as the system zone on first use. timeZone() returns a copy taken under the lock.
    static QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

QDate dayOf(const QDateTime& dt) { return dt.toTimeZone(DateExtension::timeZone()).date(); }

QDate today() { return dayOf(pf::Clock::shared().currentDateTime()); }

}  // namespace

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

bool DateExtension::isThisYear(const QDateTime& date) { return date.isValid() && dayOf(date).year() == today().year(); }

bool DateExtension::isToday(const QDateTime& date) { return date.isValid() && dayOf(date) == today(); }

bool DateExtension::isYesterday(const QDateTime& date)
{
    // Calendar days, not 24-hour spans: 23:59 and 00:01 of the day before both count.
    return date.isValid() && dayOf(date).daysTo(today()) == 1;
}

QDateTime DateExtension::fromSecondsText(const QString& seconds)
{
    bool ok = false;
    const double value = seconds.trimmed().toDouble(&ok);
    // Beyond about 300,000 years QDateTime has no date to give.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e13)
        return QDateTime();
    // floor rounds toward earlier times, so "12.5" gives 12500 ms and "-0.0005" gives -1 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(value * 1000)), timeZone());
}

ui::Image ImageTool::imageWithImage(const ui::Image& image, double border, const ui::Color& borderColor)
{
    if (image.isNull())
        return ui::Image();
    const double w = image.size().width;
    const double h = image.size().height;
    // A 40 by 40 picture with border 2 gives a 44-point disc, with the picture clipped to the
    // circle at (2, 2, 40, 40).
    const double side = std::min(w + 2 * border, h + 2 * border);
    if (side <= 0)
        return ui::Image();
    // The screen's scale, but never coarser than the picture itself.
    double scale = image.scale();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen())
        scale = std::max(scale, app->primaryScreen()->devicePixelRatio());
    // At scale 3 that disc is 132 pixels. The minimum of 1 keeps the QImage valid for tiny sides,
    // and p.scale below lets all drawing use points.
    const int px = std::max(1, qRound(side * scale));
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, side, side));
    p.fillPath(disc, borderColor.toQColor());
    QPainterPath clip;
    clip.addEllipse(QRectF(border, border, w, h));
    p.setClipPath(clip);
    p.drawImage(QRectF(border, border, w, h), image.qimage());
    p.end();
    return ui::Image(out, scale);
}

ui::Image Tools::createImageWithColor(const ui::Color& color) { return ui::Image::fromColor(color, ui::Size(1, 1)); }

namespace {

QString dropLastComma(QString text)
{
    const qsizetype i = text.lastIndexOf(QLatin1Char(','));
    if (i >= 0)
        text.remove(i, 1);
    return text;
}

}  // namespace

QString LogText::describe(const QVariantMap& dict)
{
    QString out = QStringLiteral("{\n");
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        out += QStringLiteral("\t%1 = %2,\n").arg(it.key(), describe(it.value()));
    out += QLatin1Char('}');
    // This removes the last comma in the text, which is the one after the final entry: {a: 1, b:
    // 2} gives "{\n\ta = 1,\n\tb = 2\n}". An empty map has no comma to remove.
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

QString LogText::describe(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return describe(value.toMap());
    if (value.typeId() == QMetaType::QVariantList)
        return describe(value.toList());
    // Any other type goes through QVariant::toString, which is empty for types it cannot convert.
    return value.toString();
}

QUrl PictureAddress::url(const QString& address)
{
    // The second argument lists characters left unencoded, "%" among them, so "%20" survives while
    // a space or Chinese text becomes UTF-8 percent escapes.
    return QUrl::fromEncoded(QUrl::toPercentEncoding(address, ":/?#[]@!$&'()*+,;=%~"));
}
