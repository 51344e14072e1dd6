#include "platform/ui/Geometry.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextRender.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>

namespace ui {

bool Rect::intersects(const Rect& r) const
{
    return !isEmpty() && !r.isEmpty() && x < r.maxX() && r.x < maxX() && y < r.maxY() && r.y < maxY();
}

Rect Rect::intersected(const Rect& r) const
{
    if (!intersects(r))
        return {};
    double l = std::max(x, r.x), t = std::max(y, r.y);
    return {l, t, std::min(maxX(), r.maxX()) - l, std::min(maxY(), r.maxY()) - t};
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << "(" << s.width << " x " << s.height << ")"; }
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
std::ostream& operator<<(std::ostream& os, const EdgeInsets& e)
{
    return os << "{" << e.top << ", " << e.left << ", " << e.bottom << ", " << e.right << "}";
}

QColor Color::toQColor() const
{
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(c(red)), float(c(green)), float(c(blue)), float(c(alpha)));
}

Color Color::fromQColor(const QColor& q) { return {q.redF(), q.greenF(), q.blueF(), q.alphaF()}; }

std::ostream& operator<<(std::ostream& os, const Color& c)
{
    return os << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

Font Font::systemFont(double size) { return Font(size, false); }
Font Font::boldSystemFont(double size) { return Font(size, true); }

QFont Font::toQFont() const
{
    QFont f(QString::fromLatin1(kFontFamily));
    // Emoji come from the colour font, never from a plain font that happens to hold them.
    f.setFamilies({QString::fromLatin1(kFontFamily), QString::fromLatin1(kEmojiFontFamily)});
    f.setPixelSize(std::max(1, int(size_ + 0.5)));
    f.setBold(bold_);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

double Font::lineHeight() const
{
    // Every text layout asks it; the fonts are few and their metrics never change, while
    // loading a font's metrics costs about a tenth of laying out a short text.
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, double> heights;
    const std::pair<int, bool> key(std::max(1, int(size_ + 0.5)), bold_);
    {
        std::lock_guard lock(mutex);
        if (auto it = heights.find(key); it != heights.end())
            return it->second;
    }
    QFontMetricsF m(toQFont());
    const double h = m.ascent() + m.descent();
    std::lock_guard lock(mutex);
    heights.emplace(key, h);
    return h;
}

double Font::ascender() const { return QFontMetricsF(toQFont()).ascent(); }

namespace detail {

namespace {
// QTextLayout works in 26.6 fixed point: keep widths far below its limit.
constexpr double kMaxLayoutWidth = 1e6;
// Characters past the last kept line that eliding looks at.
constexpr int kElideTail = 64;

QString normalised(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}
}  // namespace

std::atomic<int> textLayoutCount{0};

TextLines layoutText(const QString& text, const Font& font, double maxWidth, int maxLines)
{
    TextLines out;
    textLayoutCount.fetch_add(1, std::memory_order_relaxed);
    if (text.isEmpty())
        return out;
    const double width = std::clamp(maxWidth, 0.0, kMaxLayoutWidth);
    // A label shows a few lines at most: laying out megabytes of text would stall
    // every paint for what nobody can see.
    qsizetype cut = std::min<qsizetype>(text.size(), kMaxLaidOutCharacters);
    if (cut < text.size() && text.at(cut - 1).isHighSurrogate())
        --cut;
    const bool capped = cut < text.size();
    const QString t = normalised(capped ? text.left(cut) : text);
    out.laidOut = int(t.size());
    QTextLayout layout(t, font.toQFont());
    const double lineHeight = font.lineHeight();
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    // The glyphs are kept for drawing: what shaped the lines draws them.
    const bool keepGlyphs = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    layout.setCacheEnabled(keepGlyphs);
    // One line past the limit is enough to know the text is cut.
    const std::size_t wanted = maxLines > 0 ? std::size_t(maxLines) + 1 : std::size_t(-1);
    layout.beginLayout();
    while (out.lines.size() < wanted) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        TextLines::Line l;
        l.start = line.textStart();
        l.length = line.textLength();
        l.width = line.naturalTextWidth();
        l.height = lineHeight;  // the font's exact line height, not the layout's rounded one
        out.lines.push_back(l);
    }
    layout.endLayout();
    const bool moreLines = maxLines > 0 && out.lines.size() > std::size_t(maxLines);
    if (moreLines)
        out.lines.resize(maxLines);
    for (auto& l : out.lines) {
        QString s = t.mid(l.start, l.length);
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator))
            s.chop(1);
        l.text = s;
        if (keepGlyphs && !s.isEmpty()) {
            const QTextLine line = layout.lineAt(int(&l - out.lines.data()));
            l.runs = line.glyphRuns(l.start, int(s.size()));
            l.ascent = line.ascent();
        }
    }
    if (moreLines || capped) {
        out.truncated = true;
        auto& last = out.lines.back();
        // Elide over the line plus a short tail, never over the whole rest.
        QString rest = t.mid(last.start, last.length + kElideTail);
        const bool beyond = capped || last.start + rest.size() < t.size();
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        QFontMetricsF fm(font.toQFont());
        QString elided = fm.elidedText(rest, Qt::ElideRight, width);
        if (beyond && elided == rest)  // it all fits, yet more text follows
            elided = rest.isEmpty() ? QString(QChar(0x2026))
                                    : fm.elidedText(rest, Qt::ElideRight, fm.horizontalAdvance(rest) - 0.5);
        last.text = elided;
        last.runs.clear();
        last.width = std::min(width, fm.horizontalAdvance(last.text));
    }
    for (const auto& l : out.lines) {
        out.size.width = std::max(out.size.width, l.width);
        out.size.height += l.height;
    }
    return out;
}

void drawLines(QPainter& p, const Rect& rect, const TextLines& tl, const Font& font, const Color& color,
               Qt::Alignment hAlign)
{
    if (tl.lines.empty())
        return;
    p.save();
    p.setFont(font.toQFont());
    p.setPen(color.toQColor());
    QFontMetricsF fm(font.toQFont());
    double y = rect.y + (rect.height - tl.size.height) / 2;  // centred vertically, as labels are
    for (const auto& l : tl.lines) {
        double x = rect.x;
        if (hAlign & Qt::AlignHCenter)
            x = rect.x + (rect.width - l.width) / 2;
        else if (hAlign & Qt::AlignRight)
            x = rect.maxX() - l.width;
        if (l.runs.isEmpty()) {
            p.drawText(QPointF(x, y + fm.ascent()), l.text);
        } else {
            const QPointF origin(x, y + fm.ascent() - l.ascent);
            for (const QGlyphRun& run : l.runs)
                p.drawGlyphRun(origin, run);
        }
        y += l.height;
    }
    p.restore();
}

void drawText(QPainter& p, const Rect& rect, const QString& text, const Font& font, const Color& color,
              Qt::Alignment hAlign, int maxLines)
{
    drawLines(p, rect, layoutText(text, font, rect.width, maxLines), font, color, hAlign);
}

}  // namespace detail

Size sizeOfText(const QString& text, const Font& font, double maxWidth)
{
    return detail::layoutText(text, font, maxWidth, 0).size;
}

Size sizeOfText(const QString& text, const Font& font, double maxWidth, int maxLines)
{
    return detail::layoutText(text, font, maxWidth, maxLines).size;
}

}  // namespace ui
