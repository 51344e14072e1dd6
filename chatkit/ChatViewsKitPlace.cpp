/*
 * Draws a map picture for a coordinate from the coordinate alone, and shows it full screen. draw()
 * maps kSpanDegrees of longitude across the image width and uses the same pixels-per-degree
 * vertically. It paints, in order, field cells of a fixed world grid, a river, roads on the grid
 * lines, and a pin at the centre. Every choice comes from mix() of grid indices, so the same
 * coordinate always yields the same picture and nearby places agree where their maps overlap.
 * ChatViewsKitMapScreen draws the picture again at twice its own view size.
 */
#include "chatkit/ChatViewsKitPlace.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>

namespace {

constexpr double kSpanDegrees = 0.01;  // the picture's width in longitude
constexpr double kCell = 0.002;        // the world grid the roads and fields follow

// The same numbers for the same cell, on any machine.
std::uint32_t mix(std::int64_t a, std::int64_t b, std::uint32_t salt)
{
    // Folds the two grid indices into salt-seeded state using shifts, adds and a multiply on
    // unsigned 64-bit values, where wraparound is defined, and returns the low 32 bits. Each salt
    // gives an independent choice from the same cell: fields use 1, the river 2, and roads 3 and
    // 4.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ salt;
    for (std::uint64_t v : {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)}) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<std::uint32_t>(h);
}

// Maps a hash to [0, 1) in steps of 0.0001 by taking it modulo 10000: 12345 gives 0.2345.
double unit(std::uint32_t v) { return (v % 10000) / 10000.0; }

}  // namespace

QImage ChatViewsKitMapPicture::draw(double latitude, double longitude, int width, int height)
{
    // A zero or negative size returns a null image without painting.
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(242, 238, 226));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Degrees to pixels: longitude across, latitude up, centred on the place.
    const double perDegree = width / kSpanDegrees;
    auto px = [&](double lon) { return width / 2.0 + (lon - longitude) * perDegree; };
    // Pixel y grows downward, so higher latitudes are subtracted.
    auto py = [&](double lat) { return height / 2.0 - (lat - latitude) * perDegree; };
    const double halfLon = width / 2.0 / perDegree, halfLat = height / 2.0 / perDegree;
    // These are the grid indices that cover the visible span, widened by one cell on each side so
    // that cells cut by the edges are still drawn. floor keeps negative coordinates in the right
    // cell: −0.0031 / 0.002 = −1.55 gives −2, not −1.
    const auto firstX = static_cast<std::int64_t>(std::floor((longitude - halfLon) / kCell)) - 1;
    const auto lastX = static_cast<std::int64_t>(std::ceil((longitude + halfLon) / kCell)) + 1;
    const auto firstY = static_cast<std::int64_t>(std::floor((latitude - halfLat) / kCell)) - 1;
    const auto lastY = static_cast<std::int64_t>(std::ceil((latitude + halfLat) / kCell)) + 1;

    // Fields: each grid cell a crop in its own shade, inset from the roads.
    const QColor crops[] = {QColor(205, 226, 170), QColor(183, 214, 150), QColor(226, 222, 168), QColor(196, 220, 186),
                            QColor(232, 230, 214)};
    for (auto gx = firstX; gx <= lastX; ++gx)
        for (auto gy = firstY; gy <= lastY; ++gy) {
            const std::uint32_t r = mix(gx, gy, 1);
            // The top-left corner comes from the cell's upper latitude, because py flips the axis.
            const QRectF cell(QPointF(px(gx * kCell), py((gy + 1) * kCell)),
                              QPointF(px((gx + 1) * kCell), py(gy * kCell)));
            // A 6-pixel inset on every side leaves a strip along the grid lines where the roads
            // are drawn later. A farmstead appears in cells whose hash is divisible by 7.
            p.fillRect(cell.adjusted(6, 6, -6, -6), crops[r % 5]);
            if (r % 7 == 0)  // a farmstead
                p.fillRect(QRectF(cell.center() - QPointF(9, 7), QSizeF(18, 14)), QColor(214, 196, 176));
        }

    // A river crossing the area, wandering by the same numbers.
    {
        // The river belongs to the band of 4 cells in latitude that contains the place, with its
        // base line two cells into the band. For latitude 31.23, band = floor(31.23 / 0.008) =
        // 3903, and the base latitude is 15614 × 0.002 = 31.228. Each vertex wanders by less than
        // ±0.75 cell from that line.
        const auto band = static_cast<std::int64_t>(std::floor(latitude / (kCell * 4)));
        QPainterPath river;
        bool first = true;
        // There is one vertex per grid column, running through lastX + 1 so the path reaches past
        // the right edge.
        for (auto gx = firstX; gx <= lastX + 1; ++gx) {
            const double lat = (band * 4 + 2) * kCell + (unit(mix(gx, band, 2)) - 0.5) * kCell * 1.5;
            const QPointF pt(px(gx * kCell), py(lat));
            if (first)
                river.moveTo(pt);
            else
                river.lineTo(pt);
            first = false;
        }
        p.setPen(QPen(QColor(160, 200, 235), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(river);
    }

    // Roads on the grid lines; main roads every fifth line.
    auto road = [&](QLineF line, bool main) {
        // Each road is stroked twice, a wider casing under a narrower fill, so it shows an
        // outline.
        p.setPen(QPen(QColor(205, 198, 185), main ? 13 : 8, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(line);
        p.setPen(QPen(main ? QColor(252, 226, 150) : QColor(255, 255, 255), main ? 9 : 5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(line);
    };
    // Every fifth grid line is a main road and is always drawn. Other lines are drawn when their
    // hash is not divisible by 3. Roads are painted after the fields and the river, so they cross
    // over both.
    for (auto gx = firstX; gx <= lastX; ++gx)
        if (gx % 5 == 0 || mix(gx, 0, 3) % 3 != 0)
            road(QLineF(px(gx * kCell), 0, px(gx * kCell), height), gx % 5 == 0);
    for (auto gy = firstY; gy <= lastY; ++gy)
        if (gy % 5 == 0 || mix(0, gy, 4) % 3 != 0)
            road(QLineF(0, py(gy * kCell), width, py(gy * kCell)), gy % 5 == 0);

    // The pin at the place.
    const QPointF tip(width / 2.0, height / 2.0);
    // The pin's radius is height / 30, but at least 8 pixels: 16 at the default 480-pixel height.
    const double r = std::max(8.0, height / 30.0);
    QPainterPath pin;
    pin.moveTo(tip);
    // The outline curves up from the tip to 2.4r above it, arcs over a circle of radius r centred
    // there, and curves back down to the tip.
    pin.cubicTo(tip + QPointF(-r * 0.4, -r * 1.2), tip + QPointF(-r, -r * 1.6), tip + QPointF(-r, -r * 2.4));
    pin.arcTo(QRectF(tip.x() - r, tip.y() - r * 3.4, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(tip + QPointF(r, -r * 1.6), tip + QPointF(r * 0.4, -r * 1.2), tip);
    p.setPen(QPen(QColor(150, 30, 25), 2));
    p.setBrush(QColor(230, 60, 50));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(tip.x(), tip.y() - r * 2.4), r * 0.4, r * 0.4);
    // Painting is ended before the image is returned.
    p.end();
    return image;
}

ChatViewsKitMapScreen::ChatViewsKitMapScreen(double latitude, double longitude, QString name)
    : latitude_(latitude), longitude_(longitude), placeName_(std::move(name))
{
    setTitle(QStringLiteral("位置"));
    setHidesBottomBarWhenPushed(true);
}

void ChatViewsKitMapScreen::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    const double w = view()->width(), h = view()->height();
    const double top = 64, bottom = 72;
    map_ = new ui::ImageView(ui::Rect(0, top, w, h - top - bottom), view());
    map_->setContentMode(ui::ContentMode::ScaleAspectFill);
    map_->setClipsToBounds(true);
    const int pw = static_cast<int>(w * 2), ph = static_cast<int>((h - top - bottom) * 2);
    // Drawn anew at the screen's size: sharper than the message's small picture.
    map_->setImage(ui::Image(ChatViewsKitMapPicture::draw(latitude_, longitude_, pw, ph), 2));
    name_ = new ui::Label(ui::Rect(16, h - bottom + 8, w - 32, 28), view());
    name_->setText(placeName_);
    name_->setFont(ui::Font::systemFont(16));
    auto* coord = new ui::Label(ui::Rect(16, h - bottom + 36, w - 32, 22), view());
    coord->setText(QString::asprintf("%.6f, %.6f", latitude_, longitude_));
    coord->setFont(ui::Font::systemFont(12));
    coord->setTextColor(ui::Color::grayColor());
}
