#pragma once
// Text measuring, calendar tests, pictures and log texts used by the layout and model
// code of every tab. Stateless; main thread.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>

// NSString(Extension): the size of a text's bounding rectangle in `font`, wrapped at
// `maxW` (no height limit). Not rounded. Frame accessors (x, setX, centerX...) are on
// ui::View itself.
struct StringExtension {
    static ui::Size sizeWithFont(const QString& text, const ui::Font& font, double maxW = ui::kUnbounded);
};

// NSDate(Extension): compares a date with now (pf::Clock::shared()) in the device's time zone.
struct DateExtension {
    static bool isThisYear(const QDateTime& date);
    static bool isToday(const QDateTime& date);
    static bool isYesterday(const QDateTime& date);

    // A time from the service, Unix seconds as text (a fraction allowed), in the
    // device's time zone. Invalid when the text is not such a number, so that it shows
    // nothing rather than a wrong (1970) date.
    static QDateTime fromSecondsText(const QString& seconds);

    // The device's time zone; tests set another. An invalid zone restores the system's.
    static QTimeZone timeZone();
    static void setTimeZone(const QTimeZone& zone);
};

// UIImage(Tool): `image` cut to a circle inside a filled disc of `borderColor`.
struct ImageTool {
    static ui::Image imageWithImage(const ui::Image& image, double border, const ui::Color& borderColor);
};

// A picture address from the service as a URL: escaped as UTF-8 (Chinese text, spaces),
// what is already escaped kept as it is.
struct PictureAddress {
    static QUrl url(const QString& address);
};

// Tools: a one-point picture of one colour (search bar backgrounds).
struct Tools {
    static ui::Image createImageWithColor(const ui::Color& color);
};

// NSDictionary(Log) / NSArray(Log): readable log texts.
struct LogText {
    static QString describe(const QVariantMap& dict);
    static QString describe(const QVariantList& array);
    static QString describe(const QVariant& value);
};
