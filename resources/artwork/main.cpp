// Draws the app's named pictures into PNG files, so the repository keeps no binaries.
// Usage: farmlink_artwork <output folder>
//        farmlink_artwork --sandbox tools/sandbox/data/upload/pictures

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Every artwork is painted in points on a canvas this many times larger, because main scales the
// painter by it. A 25 x 25 tab picture becomes a 50 x 50 PNG, and its file name gets "@2x".
constexpr double kScale = 2.0;  // pixels per point
// The default grey and the orange of highlighted pictures, shared by many entries in artworks().
// Each entry hands its colour to its painter as c.
const QColor kGrey(146, 146, 146);
const QColor kOrange(255, 128, 0);

using Painter = std::function<void(QPainter&, const QColor&)>;

// One output file. The name becomes the file name before "@2x.png", and w and h in points size the
// canvas. The colour is passed to paint, even for painters that ignore it.
struct Artwork {
    const char* name;
    double w, h;  // points
    QColor color;
    Painter paint;
};

// Round caps and joins make line ends and polyline corners round. The default width of 2 points is
// 4 pixels after scaling.
QPen strokePen(const QColor& c, double width = 2.0)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The frame spans 3 to 22. With half of the 2-point pen on each side, the stroke reaches 2 to 23,
// inside the 25-point canvas.
void news(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 19, 19), 2, 2);
    p.fillRect(QRectF(6.5, 6.5, 6, 5), c);
    p.drawLine(QPointF(15, 7), QPointF(18.5, 7));
    p.drawLine(QPointF(15, 11), QPointF(18.5, 11));
    p.drawLine(QPointF(6.5, 15), QPointF(18.5, 15));
    p.drawLine(QPointF(6.5, 18.5), QPointF(18.5, 18.5));
}

// The thick handle is drawn first and ends at (14, 11). That point is about 3.5 points from the
// ring's centre, inside its 5-point radius, so the handle runs into the unfilled ring.
void tool(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 3));
    p.drawLine(QPointF(6, 19), QPointF(14, 11));
    p.setPen(strokePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16.5, 8.5), 5, 5);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(16.5, 8.5), 2, 2);
}

// The tail is an open subpath after the rounded rectangle, so one drawPath strokes both with the
// same pen. The question mark is then centred in the bubble's own rectangle.
void ask(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 19, 14), 4, 4);
    bubble.moveTo(8, 18);
    bubble.lineTo(7, 22.5);
    bubble.lineTo(12, 18);
    p.drawPath(bubble);
    QFont f;
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(3, 4, 19, 14), Qt::AlignCenter, QStringLiteral("?"));
}

// The two outlined ellipses overlap. The three dots, 3.25 points apart on y 15.5, fall inside the
// second one and are filled with no pen so they keep their 1-point radius.
void chat(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 3.5, 14, 11));
    p.drawEllipse(QRectF(9, 10, 13.5, 11));
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    for (double x : {12.5, 15.75, 19.0})
        p.drawEllipse(QPointF(x, 15.5), 1, 1);
}

// The shoulder curve's control points at y 13.5 pull it up between its ends at y 22, which gives a
// rounded hump under the head.
void profile(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12.5, 8.5), 4.5, 4.5);
    QPainterPath body;
    body.moveTo(4, 22);
    body.cubicTo(4, 13.5, 21, 13.5, 21, 22);
    p.drawPath(body);
}

// Highlighted tab pictures are filled, not outlined.
Painter highlighted(Painter draw)
{
    // First a rounded square 1 point in from each edge of the 25-point tab canvas is filled in the
    // same colour at alpha 40 of 255. Then the wrapped painter draws over it with the same colour.
    return [draw](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.red(), c.green(), c.blue(), 40));
        p.drawRoundedRect(QRectF(1, 1, 23, 23), 5, 5);
        draw(p, c);
    };
}

// A left-pointing chevron with its apex at x 8, drawn in the middle of the 22 x 24 canvas.
void navBack(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.5));
    p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
}

// A filled triangle pointing down, within the 12 x 10 canvas.
void navArrow(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(11, 2), QPointF(6, 8)}));
}

// A picture while the real one loads: a sun over hills, stretched sideways for wide pictures.
Painter placeholder(double width)
{
    // k stretches x coordinates only. For width 110, k is 1.375 and the sun's centre moves from 56
    // to 77. Heights and the sun's radius stay fixed, so each caller's canvas is 80 points high.
    return [width](QPainter& p, const QColor&) {
        const double k = width / 80;
        p.fillRect(QRectF(0, 0, width, 80), QColor(236, 236, 236));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(205, 205, 205));
        p.drawEllipse(QPointF(56 * k, 24), 8, 8);
        p.drawPolygon(QPolygonF(
            {QPointF(8 * k, 66), QPointF(30 * k, 34), QPointF(46 * k, 56), QPointF(54 * k, 46), QPointF(72 * k, 66)}));
    };
}

// A 60-point disc in c, two overlapping white ellipses on it, then four small dots in c on the
// white.
void weixin(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, 60, 60));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(10, 14, 26, 21));
    p.drawEllipse(QRectF(26, 25, 24, 19));
    p.setBrush(c);
    p.drawEllipse(QPointF(18, 22), 2, 2);
    p.drawEllipse(QPointF(27, 22), 2, 2);
    p.drawEllipse(QPointF(33, 33), 1.6, 1.6);
    p.drawEllipse(QPointF(42, 33), 1.6, 1.6);
}

// The colour argument is ignored. Each petal is placed by translating to the centre and rotating
// 60 degrees times its index. save and restore undo that per petal, so rotations do not add up.
// The white centre hides the petals' inner ends.
void pengyoujuan(QPainter& p, const QColor&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, 60, 60));
    const QColor petals[] = {QColor(246, 80, 60),  QColor(255, 190, 0), QColor(120, 200, 60),
                             QColor(40, 170, 240), QColor(90, 90, 220), QColor(200, 80, 200)};
    for (int i = 0; i < 6; ++i) {
        p.save();
        p.translate(30, 30);
        p.rotate(60.0 * i);
        p.setBrush(petals[i]);
        p.drawEllipse(QRectF(-6, -24, 14, 20));
        p.restore();
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(30, 30), 6, 6);
}

// Ellipses are painted in order, each covering the last: white on the disc, dark over the white,
// white again lower down, then three fixed-colour ellipses.
void qq(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, 60, 60));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(19, 11, 22, 34));
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QRectF(21.5, 14, 17, 20));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(23.5, 24, 13, 19));
    p.setBrush(QColor(255, 190, 0));
    p.drawEllipse(QRectF(25, 21, 10, 4));
    p.drawEllipse(QRectF(17, 43, 11, 5));
    p.drawEllipse(QRectF(32, 43, 11, 5));
}

// Field icons: drawn in a 25 x 15 box, centred by the fields' icon views.
void phoneIcon(QPainter& p, const QColor& c)
{
    // The rounded outline runs from x 3.5 to 11.5 on the 15-point canvas, with a short line near
    // its bottom.
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 0.7, 8, 13.6), 1.5, 1.5);
    p.drawLine(QPointF(6.5, 12), QPointF(8.5, 12));
}

// drawArc takes angles in sixteenths of a degree, so 0 to 180 * 16 draws the top half of the
// shackle. The two lines extend its ends down to the body's top at y 6.5.
void lockIcon(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5, 0.7, 6, 7), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 4.2), QPointF(4.5, 6.5));
    p.drawLine(QPointF(10.5, 4.2), QPointF(10.5, 6.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2.7, 6.5, 9.6, 7.8), 1.2, 1.2);
}

// Like profile, scaled down for a 15-point field icon with a 1.4-point pen.
void personIcon(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7.5, 4), 3.2, 3.2);
    QPainterPath body;
    body.moveTo(1.5, 14.3);
    body.cubicTo(1.5, 7.5, 13.5, 7.5, 13.5, 14.3);
    p.drawPath(body);
}

// A ring of radius 3.5 centred at x 4.5, whose right edge is at x 8, where the shaft starts. Two
// short teeth hang down from the shaft.
void keyIcon(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 7.5), 3.5, 3.5);
    p.drawLine(QPointF(8, 7.5), QPointF(14.3, 7.5));
    p.drawLine(QPointF(12, 7.5), QPointF(12, 10.5));
    p.drawLine(QPointF(14.3, 7.5), QPointF(14.3, 10));
}

// Wide button backgrounds, stretched by the buttons.
Painter filledBar(QColor fill)
{
    // The fill is captured when the painter is made, and the colour argument is ignored. The
    // file's colour is the one passed to filledBar, not the entry's colour field.
    return [fill](QPainter& p, const QColor&) { p.fillRect(QRectF(0, 0, 40, 40), fill); };
}

// The disc is filled in c, then a white tick is drawn over it whatever c is.
void checkMark(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    p.setPen(strokePen(Qt::white, 2.2));
    p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(9.5, 14.5), QPointF(16, 7.5)}));
}

// Filled with white at alpha 200 inside a ring of c.
void emptyMark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.5));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
}

// A tools tab tile: one character on a coloured disc.
Painter toolTile(const char* glyph)
{
    // The glyph pointer is kept in the lambda and read as UTF-8 at paint time. Each caller passes
    // a string literal, which outlives the painter. The bold 28-pixel text is centred on the
    // 60-point disc.
    return [glyph](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(0, 0, 60, 60));
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(28);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 60, 60), Qt::AlignCenter, QString::fromUtf8(glyph));
    };
}

// Ten vertices alternate between radius 10 and 4.2, starting straight up (-π/2) and stepping 36
// degrees. i = 0 gives (12, 2); i = 1, at -54 degrees and radius 4.2, gives about (14.47, 8.60).
void star(QPainter& p, const QColor& c, bool filled)
{
    QPolygonF shape;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 4.2 : 10;
        const double a = -M_PI / 2 + i * M_PI / 5;
        shape << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
    }
    p.setPen(strokePen(c, 1.5));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawPolygon(shape);
}

// The lines are drawn first, so the three filled nodes cover their ends.
void shareIcon(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(c);
    p.drawLine(QPointF(7, 12), QPointF(17, 6));
    p.drawLine(QPointF(7, 12), QPointF(17, 18));
    p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(18, 5.5), 2.5, 2.5);
    p.drawEllipse(QPointF(18, 18.5), 2.5, 2.5);
}

// A marker of a treatment plan: a leaf on a stem.
void planMarker(QPainter& p, const QColor& c)
{
    // Two mirrored cubic curves make a leaf from (12, 4) to (12, 24). The white stem runs on to y
    // 28, below the leaf, within the 30-point canvas.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath leaf;
    leaf.moveTo(12, 4);
    leaf.cubicTo(22, 8, 20, 20, 12, 24);
    leaf.cubicTo(4, 20, 2, 8, 12, 4);
    p.drawPath(leaf);
    p.setPen(strokePen(Qt::white, 1.2));
    p.drawLine(QPointF(12, 8), QPointF(12, 28));
}

// The same outline serves both states: the flag only picks a fill. closeSubpath brings the hand's
// path back to (7, 8).
void thumb(QPainter& p, const QColor& c, bool filled)
{
    p.setPen(strokePen(c, 1.4));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 8, 4, 9), 1, 1);
    QPainterPath hand;
    hand.moveTo(7, 8);
    hand.lineTo(10, 2.5);
    hand.cubicTo(12, 2, 12.5, 4, 12, 6.5);
    hand.lineTo(17, 6.5);
    hand.cubicTo(18.5, 7, 18.5, 8.5, 17.5, 9.5);
    hand.lineTo(16, 16);
    hand.cubicTo(15.5, 17, 15, 17, 14, 17);
    hand.lineTo(7, 17);
    hand.closeSubpath();
    p.drawPath(hand);
}

// The share thumbnail of a disease or pest page: a green leaf on white.
void verdalo(QPainter& p, const QColor& c)
{
    // This scale comes on top of kScale, so planMarker's points grow 2.2 times. Anything beyond 60
    // / 2.2, about 27.3 in its coordinates, falls outside the canvas, such as the lowest part of
    // the stem.
    p.fillRect(QRectF(0, 0, 60, 60), Qt::white);
    p.scale(2.2, 2.2);
    planMarker(p, c);
}

void bellIcon(QPainter& p, const QColor& c)
{
    // Four cubic curves form the bell's outline between the rim points (4, 16) and (18, 16). The
    // arc below starts at 180 degrees and sweeps 180, which draws only its lower half as the
    // clapper.
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath bell;
    bell.moveTo(4, 16);
    bell.lineTo(18, 16);
    bell.cubicTo(16, 14, 16.5, 12, 16.5, 9.5);
    bell.cubicTo(16.5, 6, 14, 4, 11, 4);
    bell.cubicTo(8, 4, 5.5, 6, 5.5, 9.5);
    bell.cubicTo(5.5, 12, 6, 14, 4, 16);
    p.drawPath(bell);
    p.drawLine(QPointF(11, 2.2), QPointF(11, 4));
    p.drawArc(QRectF(8.8, 16.5, 4.4, 3.5), 180 * 16, 180 * 16);
}

void eyeIcon(QPainter& p, const QColor& c)
{
    // Two quadratic curves through control points above and below make the almond. The pupil is
    // drawn with the pen still set, so it gets a 1.3-point outline too.
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(1.5, 7.5);
    eye.quadTo(7.5, 1, 13.5, 7.5);
    eye.quadTo(7.5, 14, 1.5, 7.5);
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(QPointF(7.5, 7.5), 2, 2);
}

// The "采纳" (accepted answer) badge.
void adoptedBadge(QPainter& p, const QColor& c)
{
    // The corner radius of 7 is half the pill's 14-point height, so its ends are fully round. The
    // text uses the default font at 10 pixels.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.5, 0.5, 49, 14), 7, 7);
    QFont f;
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 50, 15), Qt::AlignCenter, QStringLiteral("已采纳"));
}

// A white disc at alpha 60 lies under the chevron, so the chevron in c shows on any backdrop.
void backCircle(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QRectF(0, 0, 34, 34));
    p.setPen(strokePen(c, 2.2));
    p.drawPolyline(QPolygonF({QPointF(20, 9), QPointF(12, 17), QPointF(20, 25)}));
}

void scanIcon(QPainter& p, const QColor& c)
{
    // Each corner is three points forming an L, drawn with the pointer-and-count form of
    // drawPolyline. A line across the middle follows.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const QPointF corners[4][3] = {{{3, 8}, {3, 3}, {8, 3}},
                                   {{14, 3}, {19, 3}, {19, 8}},
                                   {{19, 14}, {19, 19}, {14, 19}},
                                   {{8, 19}, {3, 19}, {3, 14}}};
    for (const auto& corner : corners)
        p.drawPolyline(corner, 3);
    p.drawLine(QPointF(5, 11), QPointF(17, 11));
}

// A small magnifier for a search field (drawn in 15 points).
void searchGlass(QPainter& p, const QColor& c)
{
    // The ring spans 1.5 to 10.5, and the handle starts at (9.5, 9.5) on its edge.
    p.setPen(strokePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
}

// A person with a plus: adding a friend.
void addFriendIcon(QPainter& p, const QColor& c)
{
    // The shoulders are the upper half of an arc, 0 to 180 * 16. The plus to the right is 8 points
    // each way, centred at (17, 12).
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 3, 7, 7));
    p.drawArc(QRectF(2, 11, 13, 12), 0, 180 * 16);
    p.drawLine(QPointF(17, 8), QPointF(17, 16));
    p.drawLine(QPointF(13, 12), QPointF(21, 12));
}

// A round tile with two office blocks: the company-service entry.
void companyTile(QPainter& p, const QColor& c)
{
    // Windows are cut back into the taller white block in c: two columns at x 19 and 22, rows at y
    // 10.5, 15 and 19.5.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, 34, 34));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 12, 7, 13));
    p.drawRect(QRectF(17, 8, 8, 17));
    p.setBrush(c);
    for (int row = 0; row < 3; ++row) {
        p.drawRect(QRectF(19, 10.5 + row * 4.5, 1.6, 2));
        p.drawRect(QRectF(22, 10.5 + row * 4.5, 1.6, 2));
    }
}

// Drawn for a 22-point canvas. searchBarIcon reuses it inside a larger one.
void searchIcon(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9.5, 9.5), 6, 6);
    p.drawLine(QPointF(14, 14), QPointF(19.5, 19.5));
}

// A strip that repeats sideways: the new-items banner under the bar.
void bannerStrip(QPainter& p, const QColor& c)
{
    // Only 10 points wide so it can repeat. QColor::darker(120) divides the brightness by 1.2 for
    // the 2-point band at the bottom.
    p.fillRect(QRectF(0, 0, 10, 35), c);
    p.fillRect(QRectF(0, 33, 10, 2), c.darker(120));
}

void commentIcon(QPainter& p, const QColor& c)
{
    // A smaller bubble with a tail, shaped like ask's but without the glyph.
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 15, 11), 3, 3);
    bubble.moveTo(7, 15);
    bubble.lineTo(6, 19);
    bubble.lineTo(10.5, 15);
    p.drawPath(bubble);
}

void retweetIcon(QPainter& p, const QColor& c)
{
    // Two L-shaped paths, each with its own arrow head: the top one at (16, 7) pointing right, the
    // bottom one at (5, 15) pointing left.
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(5, 12), QPointF(5, 7), QPointF(16, 7)}));
    p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(16, 7), QPointF(13, 10)}));
    p.drawPolyline(QPolygonF({QPointF(16, 10), QPointF(16, 15), QPointF(5, 15)}));
    p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(5, 15), QPointF(8, 18)}));
}

// Always fills 1 x 20 points. On bottom_line's 1 x 10 canvas only the top half lands in the image.
void dividerLine(QPainter& p, const QColor& c) { p.fillRect(QRectF(0, 0, 1, 20), c); }

// The "添加自选" tile's picture: a plus in a ring.
void addWatch(QPainter& p, const QColor& c)
{
    // A ring of 32 points in the 40-point canvas, with a 16-point plus centred at (20, 20).
    p.setPen(strokePen(c, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4, 4, 32, 32));
    p.drawLine(QPointF(20, 12), QPointF(20, 28));
    p.drawLine(QPointF(12, 20), QPointF(28, 20));
}

// A notice kind's round icon: a disc of its colour with one white character.
Painter noticeIcon(const char* glyph)
{
    // Uses the default font, unlike the tool tiles and menu icons, which ask for a named family.
    return [glyph](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(0, 0, 46, 46));
        QFont f;
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 46, 46), Qt::AlignCenter, QString::fromUtf8(glyph));
    };
}

// A mine menu row's icon: a small rounded square of its colour with one character.
Painter menuIcon(const char* glyph)
{
    // The corner radius of 6 on a 24-point square; the glyph is 14 pixels, bold and centred.
    return [glyph](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(0, 0, 24, 24), 6, 6);
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QString::fromUtf8(glyph));
    };
}

// The header's edit mark: a pencil.
void pencil(QPainter& p, const QColor& c)
{
    // The body quadrilateral and the tip triangle share the edge (4, 13) to (7, 16), so they meet
    // with no gap. The line under them is stroked after the pen is set.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF body;
    body << QPointF(4, 13) << QPointF(13, 4) << QPointF(16, 7) << QPointF(7, 16);
    p.drawPolygon(body);
    QPolygonF tip;
    tip << QPointF(4, 13) << QPointF(7, 16) << QPointF(3, 17);
    p.drawPolygon(tip);
    p.setPen(strokePen(c, 1.2));
    p.drawLine(QPointF(3, 18.5), QPointF(17, 18.5));
}

void albumAdd(QPainter& p, const QColor& c)
{
    // Opaque white is filled first, so this picture has no transparent area. Then come a dashed
    // frame 4 points in and a 32-point plus centred at (40, 40).
    p.fillRect(QRectF(0, 0, 80, 80), QColor(255, 255, 255));
    QPen dashed = strokePen(c, 1.5);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawRect(QRectF(4, 4, 72, 72));
    p.setPen(strokePen(c, 3));
    p.drawLine(QPointF(40, 24), QPointF(40, 56));
    p.drawLine(QPointF(24, 40), QPointF(56, 40));
}

void sectionArrow(QPainter& p, const QColor& c)
{
    // A right-pointing chevron within the 8 x 12 canvas.
    p.setPen(strokePen(c, 1.6));
    p.drawPolyline(QPolygonF({QPointF(2, 1.5), QPointF(6.5, 6), QPointF(2, 10.5)}));
}

// The company header's address pin.
void locationPin(QPainter& p, const QColor& c)
{
    // The path starts at the tip (7, 17) and curves up the left side. arcTo from 180 degrees with
    // a sweep of -180 runs over the top of a 12-point circle to its right side, and the last curve
    // returns to the tip. The inner dot has a fixed colour, not c.
    QPainterPath pin(QPointF(7, 17));
    pin.cubicTo(QPointF(1, 10), QPointF(1, 7), QPointF(1, 6.5));
    pin.arcTo(QRectF(1, 0.5, 12, 12), 180, -180);
    pin.cubicTo(QPointF(13, 7), QPointF(13, 10), QPointF(7, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(pin);
    p.setBrush(QColor(254, 146, 37));
    p.drawEllipse(QRectF(4.5, 4, 5, 5));
}

// The company bar's chat picture: a headset.
void onlineServer(QPainter& p, const QColor& c)
{
    // The headband is the upper half of a 16-point circle, and two filled pads sit at its ends.
    // The last arc starts at 270 degrees and sweeps 90, a quarter from the bottom round to the
    // right.
    p.setPen(strokePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2.5, 10, 4, 7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(17.5, 10, 4, 7), 1.5, 1.5);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 12, 12, 9), 270 * 16, 90 * 16);
}

// The company bar's phone picture: a receiver.
void phoneServer(QPainter& p, const QColor& c)
{
    // One filled path traced from the top of the receiver round to its bottom end and back by the
    // closing curve.
    QPainterPath r(QPointF(5, 3));
    r.lineTo(QPointF(9, 3));
    r.lineTo(QPointF(10, 8));
    r.lineTo(QPointF(8, 10));
    r.cubicTo(QPointF(9.5, 13.5), QPointF(11, 15), QPointF(14, 16));
    r.lineTo(QPointF(16, 14));
    r.lineTo(QPointF(21, 15));
    r.lineTo(QPointF(21, 19));
    r.cubicTo(QPointF(12, 21), QPointF(3, 12), QPointF(5, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(r);
}

// A drop-down's arrow, pointing down or up.
Painter dropArrow(bool up)
{
    // The captured flag only picks which way the triangle points; both fit the same 12 x 10
    // canvas.
    return [up](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        if (up)
            p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(6, 2), QPointF(11, 8)}));
        else
            p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(6, 8), QPointF(11, 2)}));
    };
}

// The drop-down's panel: a rounded card with its pointer at the top left.
void popoverLeft(QPainter& p, const QColor& c)
{
    // The pointer's base at y 10 overlaps the card's top edge at y 9. united merges them into one
    // outline, so the border does not cross the pointer's base. The border is a fixed translucent
    // black, whatever c is.
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(c);
    QPainterPath card;
    card.addRoundedRect(QRectF(1, 9, 118, 150), 6, 6);
    QPainterPath pointer;
    pointer.addPolygon(QPolygonF({QPointF(16, 10), QPointF(24, 1), QPointF(32, 10)}));
    p.drawPath(card.united(pointer));
}

// The followed companies' add row: a building with a plus.
void addCompany(QPainter& p, const QColor& c)
{
    // A rounded tile in c with two white blocks. Two small windows in c sit on the taller block.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, 40, 40), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 14, 10, 18));
    p.drawRect(QRectF(20, 8, 11, 24));
    p.setBrush(c);
    p.drawRect(QRectF(23, 12, 2, 2));
    p.drawRect(QRectF(27, 12, 2, 2));
}

// A plain plus sign.
void plusSign(QPainter& p, const QColor& c)
{
    // A plus 14 points long centred at (11, 11), the middle of its 22-point canvas.
    p.setPen(strokePen(c, 2.5));
    p.drawLine(QPointF(11, 4), QPointF(11, 18));
    p.drawLine(QPointF(4, 11), QPointF(18, 11));
}

// The searchImage glass in the middle of a 44 x 44 bar button.
void searchBarIcon(QPainter& p, const QColor& c)
{
    // (44 − 22) / 2 = 11, so this offset centres searchIcon's 22-point drawing in the 44-point
    // canvas.
    p.translate(11, 11);
    searchIcon(p, c);
}

// The app's mark in the middle of a code: a white tile with a green leaf.
void codeMark(QPainter& p, const QColor& c)
{
    // A white tile with a light grey border. Two cubic curves between (14, 38) and (38, 11) make
    // the leaf, and a white round-capped line crosses it.
    p.setPen(QPen(QColor(220, 220, 220), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1, 1, 48, 48), 8, 8);
    QPainterPath leafPath;
    leafPath.moveTo(14, 38);
    leafPath.cubicTo(12, 20, 24, 10, 38, 11);
    leafPath.cubicTo(39, 26, 30, 38, 14, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(leafPath);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 36), QPointF(32, 18));
}

// main writes one file per entry, in this order, and stops at the first file it cannot write. Each
// name becomes the file name as UTF-8, non-ASCII ones included. One painter can serve several
// entries with different colours or sizes.
std::vector<Artwork> artworks()
{
    return {
        {"tabbar_information", 25, 25, kGrey, news},
        {"tabbar_information_highlighted", 25, 25, kOrange, highlighted(news)},
        {"tabbar_tool", 25, 25, kGrey, tool},
        {"tabbar_tool_highlighted", 25, 25, kOrange, highlighted(tool)},
        {"tabbar_ask", 25, 25, kGrey, ask},
        {"tabbar_ask_highlighted", 25, 25, kOrange, highlighted(ask)},
        {"tabbar_chat", 25, 25, kGrey, chat},
        {"tabbar_chat_highlighted", 25, 25, kOrange, highlighted(chat)},
        {"tabbar_profile", 25, 25, kGrey, profile},
        {"tabbar_profile_highlighted", 25, 25, kOrange, highlighted(profile)},
        {"nav_back", 22, 24, Qt::white, navBack},
        {"nav_arrow", 12, 10, Qt::white, navArrow},
        {"placehoderImage", 80, 80, kGrey, placeholder(80)},
        {"weixin", 60, 60, QColor(26, 173, 25), weixin},
        {"pengyoujuan", 60, 60, kGrey, pengyoujuan},
        {"QQhaoyou", 60, 60, QColor(18, 150, 219), qq},
        {"phone", 15, 15, kGrey, phoneIcon},
        {"suo", 15, 15, kGrey, lockIcon},
        {"name", 15, 15, kGrey, personIcon},
        {"yaoshi", 15, 15, kGrey, keyIcon},
        {"login_register_button", 40, 40, kOrange, filledBar(kOrange)},
        {"login_register_button_enable", 40, 40, kOrange, filledBar(QColor(255, 196, 140))},
        {"new_feature_share_true", 22, 22, kOrange, checkMark},
        {"new_feature_share_false", 22, 22, kGrey, emptyMark},
        {"binghaizicha", 60, 60, QColor(76, 175, 80), toolTile("病")},
        {"zhaopinzhong", 60, 60, QColor(139, 195, 74), toolTile("种")},
        {"nongyaodaquan", 60, 60, QColor(255, 152, 0), toolTile("补")},
        {"laohuangli", 60, 60, QColor(230, 74, 25), toolTile("历")},
        {"nongtianqi", 60, 60, QColor(3, 169, 244), toolTile("天")},
        {"jiagehangqing", 60, 60, QColor(244, 67, 54), toolTile("价")},
        {"chonhaizicha", 60, 60, QColor(121, 85, 72), toolTile("虫")},
        {"nongxuetang", 60, 60, QColor(63, 81, 181), toolTile("知")},
        {"collectImage", 24, 24, Qt::white, [](QPainter& p, const QColor& c) { star(p, c, false); }},
        {"collectImageSelected", 24, 24, Qt::yellow, [](QPainter& p, const QColor& c) { star(p, c, true); }},
        {"shareImage", 24, 24, Qt::white, shareIcon},
        {"zhishi", 24, 30, QColor(76, 175, 80), planMarker},
        {"timeline_like", 20, 20, kGrey, [](QPainter& p, const QColor& c) { thumb(p, c, false); }},
        {"timeline_like_select", 20, 20, kOrange, [](QPainter& p, const QColor& c) { thumb(p, c, true); }},
        {"verdalo", 60, 60, QColor(76, 175, 80), verdalo},
        {"tianjiazixuan", 40, 40, Qt::white, addWatch},
        {"ZBButton_back", 40, 40, QColor(255, 102, 0), filledBar(QColor(255, 102, 0))},
        {"tongzhi", 22, 22, Qt::white, bellIcon},
        {"yanjing", 15, 15, kGrey, eyeIcon},
        {"caina", 50, 15, QColor(76, 175, 80), adoptedBadge},
        {"loginBtnBg", 40, 40, kOrange, filledBar(kOrange)},
        {"loginBtnBgClick", 40, 40, kOrange, filledBar(QColor(214, 104, 0))},
        {"show_image_back_icon", 34, 34, Qt::white, backCircle},
        {"扫一扫", 22, 22, Qt::white, scanIcon},
        {"tianjia", 22, 22, Qt::white, addFriendIcon},
        {"qiye", 34, 34, QColor(39, 123, 248), companyTile},
        {"xinpengyou", 46, 46, QColor(255, 152, 0), noticeIcon("新")},
        {"shoujilianxi", 46, 46, QColor(76, 175, 80), noticeIcon("手")},
        {"saoyisao", 46, 46, QColor(33, 150, 243), noticeIcon("扫")},
        {"搜索-放大镜", 15, 15, QColor(146, 146, 146), searchGlass},
        {"searchImage", 22, 22, Qt::white, searchIcon},
        {"sousuo_44x44", 44, 44, Qt::white, searchBarIcon},
        {"QRCodeImage", 50, 50, QColor(80, 160, 90), codeMark},
        {"timeline_new_status_background", 10, 35, QColor(255, 153, 51), bannerStrip},
        {"placeholderImage", 110, 80, kGrey, placeholder(110)},
        {"timeline_collect", 24, 24, kGrey, [](QPainter& p, const QColor& c) { star(p, c, false); }},
        {"timeline_collect_select", 24, 24, kOrange, [](QPainter& p, const QColor& c) { star(p, c, true); }},
        {"timeline_comment", 21, 21, kGrey, commentIcon},
        {"timeline_retweet", 21, 21, kGrey, retweetIcon},
        {"timeline_line", 1, 20, QColor(221, 221, 221), dividerLine},
        {"bottom_line", 1, 10, Qt::white, dividerLine},
        {"wenDa_guanZhu", 46, 46, QColor(255, 152, 0), noticeIcon("关")},
        {"wenDa_yaoQing", 46, 46, QColor(33, 150, 243), noticeIcon("邀")},
        {"wenDa_huiFu", 46, 46, QColor(76, 175, 80), noticeIcon("回")},
        {"wenDa_tongYi", 46, 46, QColor(233, 30, 99), noticeIcon("赞")},
        {"wenDa_caiNa", 46, 46, QColor(156, 39, 176), noticeIcon("采")},
        {"AlbumAddBtn", 80, 80, kGrey, albumAdd},
        {"jiantou", 8, 12, QColor(90, 90, 90), sectionArrow},
        {"location", 14, 18, Qt::white, locationPin},
        {"online_server", 24, 22, QColor(225, 77, 62), onlineServer},
        {"phone_server", 24, 22, QColor(225, 77, 62), phoneServer},
        {"navigationbar_arrow_down", 12, 10, kGrey, dropArrow(false)},
        {"navigationbar_arrow_up", 12, 10, kGrey, dropArrow(true)},
        {"popover_background_left", 120, 160, Qt::white, popoverLeft},
        {"tianjiaqiye", 40, 40, QColor(254, 146, 37), addCompany},
        {"添加", 22, 22, Qt::white, plusSign},
        {"gerenziliao", 24, 24, QColor(255, 152, 0), menuIcon("资")},
        {"wodeerweima", 24, 24, QColor(96, 125, 139), menuIcon("码")},
        {"xindefensi", 24, 24, QColor(233, 30, 99), menuIcon("粉")},
        {"wodeshouzang", 24, 24, QColor(255, 193, 7), menuIcon("藏")},
        {"wodetiwen", 24, 24, QColor(33, 150, 243), menuIcon("问")},
        {"wodezhuye", 24, 24, QColor(33, 150, 243), menuIcon("主")},
        {"wogaunzhudewenti", 24, 24, QColor(76, 175, 80), menuIcon("关")},
        {"wodechanpin", 24, 24, QColor(76, 175, 80), menuIcon("品")},
        {"yijianfankui", 24, 24, QColor(156, 39, 176), menuIcon("意")},
        {"bianji", 20, 20, Qt::white, pencil},
    };
}

// Sample pictures the sandbox serves for its fixtures: one tile per crop, pest,
// product, company and news item, each a shape of its kind with its name.
struct SamplePicture {
    // The base name: ".png" is appended, with no "@2x".
    const char* file;
    // The caption, as UTF-8 bytes.
    const char* label;
    QColor background;
    // Draws with its own fixed colours in a 160 x 160 frame.
    void (*shape)(QPainter&);
    // Either 160 or 220. Every picture is 160 pixels high, and 220 : 160 is the 11 : 8 of the news
    // pictures.
    int width = 160;  // the drawing stays 160 x 160 in the middle
};

void leaf(QPainter& p)
{
    // Two cubic curves between (40, 120) and (125, 35) make a translucent white leaf across the
    // frame.
    QPainterPath path(QPointF(40, 120));
    path.cubicTo(QPointF(40, 60), QPointF(90, 35), QPointF(125, 35));
    path.cubicTo(QPointF(125, 80), QPointF(95, 120), QPointF(40, 120));
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawPath(path);
}

void bug(QPainter& p)
{
    // An oval body with a smaller head above it, then three legs per side. For i = 0 a left leg
    // runs from (55, 60) to (35, 52); for i = 2 from (55, 96) to (35, 96).
    p.setBrush(QColor(255, 255, 255, 210));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(55, 45, 50, 70));
    p.drawEllipse(QRectF(65, 28, 30, 25));
    p.setPen(QPen(QColor(255, 255, 255, 210), 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        p.drawLine(QPointF(55, 60 + i * 18), QPointF(35, 52 + i * 22));
        p.drawLine(QPointF(105, 60 + i * 18), QPointF(125, 52 + i * 22));
    }
}

void bag(QPainter& p)
{
    // The handle is the upper half of an arc drawn with a 5-point pen and no fill, above the
    // rounded body.
    p.setBrush(QColor(255, 255, 255, 210));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(45, 40, 70, 85), 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 210), 5));
    p.drawArc(QRectF(60, 22, 40, 36), 0, 180 * 16);
}

void building(QPainter& p)
{
    p.setBrush(QColor(255, 255, 255, 210));
    p.setPen(Qt::NoPen);
    // Two blocks of different heights, both ending at y 125.
    p.drawRect(QRectF(40, 50, 35, 75));
    p.drawRect(QRectF(80, 30, 40, 95));
}

void paper(QPainter& p)
{
    p.setBrush(QColor(255, 255, 255, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(35, 30, 90, 100), 6, 6);
    p.setPen(QPen(QColor(0, 0, 0, 60), 4));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(48, 52 + i * 18), QPointF(112, 52 + i * 18));
}

const std::vector<SamplePicture>& samplePictures()
{
    // Built once on the first call and kept for the rest of the run. The function returns a
    // reference to this one list.
    static const std::vector<SamplePicture> list = {
        {"crop_corn", "玉米", QColor(230, 170, 30), leaf},
        {"crop_wheat", "小麦", QColor(200, 150, 60), leaf},
        {"crop_rice", "水稻", QColor(90, 170, 80), leaf},
        {"crop_soybean", "大豆", QColor(140, 160, 60), leaf},
        {"crop_cotton", "棉花", QColor(150, 170, 190), leaf},
        {"crop_peanut", "花生", QColor(190, 130, 90), leaf},
        {"crop_potato", "马铃薯", QColor(160, 120, 80), leaf},
        {"crop_vegetable", "蔬菜", QColor(60, 160, 100), leaf},
        {"pest_aphid", "蚜虫", QColor(120, 150, 60), bug},
        {"pest_borer", "玉米螟", QColor(150, 110, 70), bug},
        {"pest_armyworm", "黏虫", QColor(110, 110, 110), bug},
        {"pest_planthopper", "稻飞虱", QColor(170, 140, 60), bug},
        {"product_seed_1", "种子", QColor(225, 77, 62), bag},
        {"product_seed_2", "良种", QColor(240, 120, 40), bag},
        {"product_fertilizer", "肥料", QColor(70, 130, 180), bag},
        {"product_pesticide", "农药", QColor(100, 90, 160), bag},
        {"company_1", "种业", QColor(254, 146, 37), building},
        {"company_2", "农资", QColor(60, 140, 200), building},
        {"company_3", "合作社", QColor(80, 160, 90), building},
        {"news_1", "资讯", QColor(90, 120, 200), paper, 220},
        {"news_2", "市场", QColor(200, 90, 90), paper, 220},
        {"news_3", "农技", QColor(70, 160, 140), paper, 220},
        {"news_4", "天气", QColor(120, 160, 220), paper, 220},
    };
    return list;
}

int writeSamplePictures(const QString& outDir)
{
    for (const SamplePicture& s : samplePictures()) {
        // News pictures have the shape of the feed's thumbnail (11 : 8), so that filling it
        // cuts nothing off, the caption included.
        QImage img(s.width, 160, QImage::Format_RGB32);
        // RGB32 has no alpha, so the whole picture starts as the opaque background colour.
        img.fill(s.background);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // For width 220 the offset is (220 − 160) / 2 = 30, which centres both the 160-point
        // drawing and the caption. For 160 it is 0.
        p.translate((s.width - 160) / 2, 0);
        s.shape(p);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        // The caption band runs from y 128 to 158, across the 160-point drawing frame.
        p.drawText(QRectF(0, 128, 160, 30), Qt::AlignCenter, QString::fromUtf8(s.label));
        p.end();
        const QString path = outDir + QLatin1Char('/') + QString::fromLatin1(s.file) + QStringLiteral(".png");
        // The first failed save ends the run with 1; pictures written before it stay in the
        // folder.
        if (!img.save(path, "PNG")) {
            std::fprintf(stderr, "farmlink_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Needs no display unless the caller chose a platform: it is set before the QGuiApplication
    // exists, and that application is what QFont and text drawing need.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The sandbox form is recognised only as exactly two arguments with "--sandbox" first.
    const bool samples = argc == 3 && QByteArray(argv[1]) == "--sandbox";
    // Accepts one argument (the folder) or the sandbox form. Any other count, or three arguments
    // whose first is not "--sandbox", prints the usage and returns 2.
    if (argc < 2 || (argc == 3 && !samples) || argc > 3) {
        std::fprintf(stderr, "usage: farmlink_artwork <output folder>\n"
                             "       farmlink_artwork --sandbox <folder>   (the sandbox's sample pictures)\n");
        return 2;
    }
    // The folder is the second argument in the sandbox form, otherwise the first.
    const QString outDir = QString::fromLocal8Bit(argv[samples ? 2 : 1]);
    // mkpath also succeeds when the folder already exists, so running again rewrites the files in
    // place.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "farmlink_artwork: cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    if (samples)
        return writeSamplePictures(outDir);
    for (const Artwork& a : artworks()) {
        // Every size here is a whole number of points, so qRound only converts: 22 points gives 44
        // pixels.
        QImage img(qRound(a.w * kScale), qRound(a.h * kScale), QImage::Format_ARGB32_Premultiplied);
        // Starts transparent, so areas a painter leaves untouched stay clear in the PNG.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Applied before painting, so every painter works in points.
        p.scale(kScale, kScale);
        a.paint(p, a.color);
        p.end();
        // Artwork files get "@2x.png"; the sandbox's sample pictures do not.
        const QString path = outDir + QLatin1Char('/') + QString::fromUtf8(a.name) + QStringLiteral("@2x.png");
        if (!img.save(path, "PNG")) {
            std::fprintf(stderr, "farmlink_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
