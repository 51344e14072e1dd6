#pragma once
// Text measuring, calendar tests, pictures and log texts used by the layout and model
// code of every tab. Stateless; main thread.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTimeZone>
#include <QVariant>

// NSString(Extension): the size of a text's bounding rectangle in `font`, wrapped at
// `maxW` (no height limit). Not rounded.
struct StringExtension {
    // The width that counts as "no limit".
    static constexpr double kUnbounded = 3.4028234663852886e38;
    static QSizeF sizeWithFont(const QString& text, const QFont& font, double maxW = kUnbounded);
};

// NSDate(Extension): compares a date with now (pf::clock()) in the device's time zone.
struct DateExtension {
    static bool isThisYear(const QDateTime& date);
    static bool isToday(const QDateTime& date);
    static bool isYesterday(const QDateTime& date);

    // The device's time zone; tests set another. An invalid zone restores the system's.
    static QTimeZone timeZone();
    static void setTimeZone(const QTimeZone& zone);
};

// UIImage(Tool): `image` cut to a circle inside a filled disc of `borderColor`.
struct ImageTool {
    static QImage imageWithImage(const QImage& image, double border, const QColor& borderColor);
};

// Tools: a one-point picture of one colour (search bar backgrounds).
struct Tools {
    static QImage createImageWithColor(const QColor& color);
};

// NSDictionary(Log) / NSArray(Log): readable log texts.
struct LogText {
    static QString describe(const QVariantMap& dict);
    static QString describe(const QVariantList& array);
    static QString describe(const QVariant& value);
};
