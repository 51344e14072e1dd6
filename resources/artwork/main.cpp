// Draws the app's named pictures into PNG files, so the repository keeps no binaries.
// Usage: farmlink_artwork <output folder>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kScale = 2.0;  // pixels per point
const QColor kGrey(146, 146, 146);
const QColor kOrange(255, 128, 0);

using Painter = std::function<void(QPainter&, const QColor&)>;

struct Artwork {
    const char* name;
    double w, h;  // points
    QColor color;
    Painter paint;
};

QPen strokePen(const QColor& c, double width = 2.0)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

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
    return [draw](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.red(), c.green(), c.blue(), 40));
        p.drawRoundedRect(QRectF(1, 1, 23, 23), 5, 5);
        draw(p, c);
    };
}

void navBack(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.5));
    p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
}

void navArrow(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(11, 2), QPointF(6, 8)}));
}

void placeholder(QPainter& p, const QColor&)
{
    p.fillRect(QRectF(0, 0, 80, 80), QColor(236, 236, 236));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(205, 205, 205));
    p.drawEllipse(QPointF(56, 24), 8, 8);
    p.drawPolygon(QPolygonF({QPointF(8, 66), QPointF(30, 34), QPointF(46, 56), QPointF(54, 46), QPointF(72, 66)}));
}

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

void pengyoujuan(QPainter& p, const QColor&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, 60, 60));
    const QColor petals[] = {QColor(246, 80, 60), QColor(255, 190, 0), QColor(120, 200, 60),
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
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 0.7, 8, 13.6), 1.5, 1.5);
    p.drawLine(QPointF(6.5, 12), QPointF(8.5, 12));
}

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
    return [fill](QPainter& p, const QColor&) { p.fillRect(QRectF(0, 0, 40, 40), fill); };
}

void checkMark(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    p.setPen(strokePen(Qt::white, 2.2));
    p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(9.5, 14.5), QPointF(16, 7.5)}));
}

void emptyMark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.5));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
}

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
        {"placehoderImage", 80, 80, kGrey, placeholder},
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
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: farmlink_artwork <output folder>\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "farmlink_artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Artwork& a : artworks()) {
        QImage img(qRound(a.w * kScale), qRound(a.h * kScale), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(kScale, kScale);
        a.paint(p, a.color);
        p.end();
        const QString path = outDir + QLatin1Char('/') + QString::fromLatin1(a.name) + QStringLiteral("@2x.png");
        if (!img.save(path, "PNG")) {
            std::fprintf(stderr, "farmlink_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
