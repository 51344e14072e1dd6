/*
 * Shows colour emoji inside a QTextDocument as inline objects. Each emoji grapheme becomes one
 * object replacement character, and that character's format carries the emoji's real text.
 * insertWithPictures() splits text into graphemes and writes plain runs and picture runs.
 * realText(), textPosition() and documentPosition() translate between document positions, where a
 * picture is one unit, and the real text, where it has its full length. After an edit,
 * settlePictures() re-reads a short stretch around each edge, rewrites the part whose pictures no
 * longer match its graphemes, and moves the caller's cursor to match. EmojiObjectHandler and
 * PictureDocumentLayout size and draw each object from glyph runs that are shaped once per font
 * and cached.
 */
#include "platform/ui/InlineEmoji.h"

#include "platform/ui/Font.h"
#include "platform/ui/Graphemes.h"

#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ui::detail {

namespace {

// The object type that marks a picture character, and the property that holds the text it stands
// for.
constexpr int kEmojiObject = QTextFormat::UserObject + 1;
constexpr int kEmojiText = QTextFormat::UserProperty + 1;
// Distinct pictures kept per font before they are all dropped (a few hundred emoji exist
// in common use; a text of thousands of distinct ones only costs shaping them again).
constexpr qsizetype kMaxPictures = 4096;

// A surrogate that is not part of a valid pair is returned as its own unit.
char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// Characters the colour emoji font may draw: pictographs, symbols and the marks that
// ask for emoji presentation. The shaping decides; this only keeps plain text from it.
bool mayBeEmoji(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2000 && c <= 0x2BFF) || c == 0xFE0F || c == 0x3030 ||
           c == 0x303D || c == 0x3297 || c == 0x3299;
}

// Every object character in the document must be a picture: the layout takes each one
// for an object.
bool holdsObjectCharacter(QStringView grapheme) { return grapheme.contains(QChar::ObjectReplacementCharacter); }

bool mayBeEmoji(QStringView grapheme)
{
    for (qsizetype i = 0; i < grapheme.size(); ++i)
        if (mayBeEmoji(codePointAt(grapheme, i)))
            return true;
    return false;
}

class PictureCache {
public:
    // Pictures are kept per font, then per grapheme text.
    EmojiPicture get(const QFont& font, const QString& grapheme)
    {
        auto& forFont = fonts_[font];
        if (auto it = forFont.constFind(grapheme); it != forFont.constEnd())
            return *it;
        // count_ counts pictures across all fonts. Past the limit every font's table is dropped at
        // once and the new picture counts as the first. forFont is no longer valid after clear(),
        // which is why the font's table is looked up again below.
        if (++count_ > kMaxPictures) {
            fonts_.clear();
            count_ = 1;
        }
        return *fonts_[font].insert(grapheme, shape(font, grapheme));
    }

private:
    static EmojiPicture shape(const QFont& font, const QString& grapheme)
    {
        EmojiPicture p;
        // One line with a practically unbounded width, so the grapheme is never wrapped.
        QTextLayout layout(grapheme, font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        if (!line.isValid())
            return p;
        // The picture takes the line's metrics: its natural width as the advance, plus its ascent
        // and descent.
        p.advance = line.naturalTextWidth();
        p.ascent = line.ascent();
        p.descent = line.descent();
        for (QGlyphRun run : line.glyphRuns()) {
            QList<QPointF> positions = run.positions();
            // Glyph positions are moved up by the ascent so they are relative to the baseline;
            // whoever draws them adds the ascent back to the top of their rect.
            for (QPointF& at : positions)
                at.ry() -= p.ascent;
            run.setPositions(positions);
            // The picture counts as colour when any of its runs was shaped with the emoji font.
            // Only colour pictures become objects, so a grapheme the font cannot draw stays plain
            // text.
            p.colour = p.colour || run.rawFont().familyName() == QLatin1String(kEmojiFontFamily);
            p.runs.append(run);
        }
        return p;
    }

    QHash<QFont, QHash<QString, EmojiPicture>> fonts_;
    qsizetype count_ = 0;
};

PictureCache& pictureCache()
{
    static PictureCache cache;
    return cache;
}

// Calls fn(position, real text) for each picture in [from, to), in order, while fn
// returns true.
template <class Fn> void forEachPicture(const QTextDocument* doc, int from, int to, Fn&& fn)
{
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int start = f.position(), end = start + f.length();
            // Fragments that end before the range are skipped. The first fragment at or past `to`
            // ends the whole walk, because fragments come in document order.
            if (end <= from)
                continue;
            if (start >= to)
                return;
            const QTextCharFormat format = f.charFormat();
            if (format.objectType() != kEmojiObject)
                continue;
            const QString real = format.stringProperty(kEmojiText);
            const QString chars = f.text();
            // A picture fragment holds one replacement character per repeat; only those inside the
            // overlap of the fragment and the range are reported.
            for (int i = std::max(from, start); i < std::min(to, end); ++i)
                if (chars.at(i - start) == QChar::ObjectReplacementCharacter && !fn(i, real))
                    return;
        }
    }
}

// The text's graphemes.
QList<QStringView> graphemesOf(const QString& text)
{
    QList<QStringView> parts;
    const QList<qsizetype> edges = graphemeBoundaries(text);
    // Consecutive edges bound each grapheme: edges 0, 2, 3 give two views, of sizes 2 and 1. The
    // views point into `text`, which must outlive them.
    for (qsizetype i = 1; i < edges.size(); ++i)
        parts.append(QStringView(text).sliced(edges[i - 1], edges[i] - edges[i - 1]));
    return parts;
}

bool isIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// A picture with no real text still stands for one unit, so it never makes positions shrink.
qsizetype realLength(const QString& real) { return std::max<qsizetype>(1, real.size()); }

}  // namespace

EmojiPicture emojiPicture(const QFont& font, const QString& grapheme) { return pictureCache().get(font, grapheme); }

bool mayHoldEmoji(QStringView text)
{
    // A coarse test: any high surrogate counts, so every character outside the basic plane is
    // passed on to the finer checks.
    for (const QChar c : text)
        if (c.isHighSurrogate() || c == QChar::ObjectReplacementCharacter || mayBeEmoji(char32_t(c.unicode())))
            return true;
    return false;
}

bool insertWithPictures(QTextCursor& cursor, const QString& text)
{
    const QFont font = cursor.document()->defaultFont();
    // When the cursor sits in a picture's format, plain text is inserted with an empty format
    // instead, so it does not become an object.
    QTextCharFormat plainFormat = cursor.charFormat();
    if (plainFormat.objectType() == kEmojiObject)
        plainFormat = QTextCharFormat();
    bool any = false;
    // All the insertions below form one undo step.
    cursor.beginEditBlock();
    QString plain;
    QString picture;  // a run of one picture
    // `picture` and `repeats` hold a run of equal graphemes, which is written as one fragment with
    // one replacement character per repeat: three equal emoji become three characters that share
    // one format.
    int repeats = 0;
    auto putPlain = [&] {
        if (!plain.isEmpty())
            cursor.insertText(plain, plainFormat);
        plain.clear();
    };
    auto putPicture = [&] {
        if (repeats > 0) {
            QTextCharFormat f;
            f.setObjectType(kEmojiObject);
            f.setProperty(kEmojiText, picture);
            cursor.insertText(QString(repeats, QChar::ObjectReplacementCharacter), f);
        }
        repeats = 0;
    };
    for (const QStringView g : graphemesOf(text)) {
        // A grapheme that already contains an object replacement character is made a picture too,
        // so the layout meets no replacement character without a picture format.
        const bool asPicture =
            holdsObjectCharacter(g) || (mayBeEmoji(g) && pictureCache().get(font, g.toString()).colour);
        if (!asPicture) {
            putPicture();
            plain += g;
            continue;
        }
        putPlain();
        // A different picture closes the current run before starting its own.
        if (repeats > 0 && g != picture)
            putPicture();
        if (repeats == 0)
            picture = g.toString();
        ++repeats;
        any = true;
    }
    putPlain();
    putPicture();
    cursor.endEditBlock();
    // What is typed next by the editor itself takes the plain format, not the picture's.
    if (!cursor.hasSelection())
        cursor.setCharFormat(plainFormat);
    return any;
}

QString realText(const QTextDocument* doc, int from, int to, QChar separator)
{
    QString out;
    // An empty or reversed range gives an empty string.
    if (to <= from)
        return out;
    out.reserve(to - from);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        // The block's last position is its separator, which no fragment contains; it is written as
        // `separator` when it falls inside the range.
        const int blockEnd = b.position() + b.length() - 1;  // its separator
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int start = f.position(), end = start + f.length();
            const int s = std::max(from, start), e = std::min(to, end);
            if (s >= e)
                continue;
            const QString chars = f.text();
            const QTextCharFormat format = f.charFormat();
            if (format.objectType() != kEmojiObject) {
                out += QStringView(chars).sliced(s - start, e - s);
                continue;
            }
            const QString real = format.stringProperty(kEmojiText);
            // A replacement character with no real text is copied as itself.
            for (int i = s; i < e; ++i) {
                const QChar c = chars.at(i - start);
                if (c == QChar::ObjectReplacementCharacter && !real.isEmpty())
                    out += real;
                else
                    out += c;
            }
        }
        if (blockEnd >= from && blockEnd < to)
            out += separator;
    }
    return out;
}

int textPosition(const QTextDocument* doc, int documentPosition)
{
    int extra = 0;
    // Each picture before the position adds its real length minus one: with one two-unit emoji
    // before document position 5, the text position is 6.
    forEachPicture(doc, 0, documentPosition, [&](int, const QString& real) {
        extra += int(realLength(real)) - 1;
        return true;
    });
    return documentPosition + extra;
}

int documentPosition(const QTextDocument* doc, int textPosition)
{
    const int end = doc->characterCount() - 1;
    int extra = 0;
    int found = -1;
    // `extra` is how much the text has grown before the current picture, so realStart is where
    // that picture starts in the text.
    forEachPicture(doc, 0, end, [&](int at, const QString& real) {
        const int realStart = at + extra;
        if (textPosition < realStart + realLength(real)) {
            // A text position before the picture maps back by subtracting the growth so far. A
            // position inside the picture's text maps to the picture itself: for a picture at 3
            // with real length 2, asking for 4 gives realStart 3, and 4 < 5, so the answer is 3.
            found = textPosition <= realStart ? textPosition - extra : at;
            return false;
        }
        extra += int(realLength(real)) - 1;
        return true;
    });
    if (found < 0)
        found = textPosition - extra;
    // The result is kept between 0 and the position of the document's final separator.
    return std::clamp(found, 0, std::max(0, end));
}

namespace {

// How far from an edit a character that joins it is looked for, in document positions.
constexpr int kReach = 8;

QString realOf(const QTextFormat& format)
{
    const QString real = format.stringProperty(kEmojiText);
    // A picture with no real text is shown as the replacement character itself.
    return real.isEmpty() ? QString(QChar::ObjectReplacementCharacter) : real;
}

// The real text of the picture at `position`; null where there is none.
QString pictureAt(const QTextDocument* doc, int position)
{
    // The cursor is placed just after the character, because QTextCursor::charFormat() reports the
    // format of the character before the cursor.
    if (doc->characterAt(position) != QChar::ObjectReplacementCharacter)
        return QString();
    QTextCursor c(const_cast<QTextDocument*>(doc));
    c.setPosition(position + 1);
    const QTextCharFormat format = c.charFormat();
    return format.objectType() == kEmojiObject ? realOf(format) : QString();
}

bool startsWithIndicator(QStringView text) { return !text.isEmpty() && isIndicator(codePointAt(text, 0)); }

// Document positions [from, to) of one paragraph with their real text.
struct Stretch {
    int from = 0;
    QString text;
    QList<qsizetype> starts;  // where each position's characters start in text, then text's end
    // Whether each position is a picture; its length is the stretch's number of positions.
    QList<bool> pictures;

    int size() const { return int(pictures.size()); }
    // The position whose characters hold `offset` (its start or inside).
    int unitAt(qsizetype offset) const
    {
        // With starts 0, 2, 3 (a two-unit picture, then a letter), offset 1 gives unit 0 and
        // offset 2 gives unit 1.
        return int(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    }
};

Stretch stretchOf(const QTextDocument* doc, int from, int to)
{
    Stretch s;
    s.from = from;
    for (int p = from; p < to; ++p) {
        s.starts.append(s.text.size());
        const QString picture = pictureAt(doc, p);
        // A null string, not an empty one, marks a position that is not a picture.
        s.pictures.append(!picture.isNull());
        if (picture.isNull())
            s.text += doc->characterAt(p);
        else
            s.text += picture;
    }
    // The closing entry lets starts[i + 1] give the end of the last position.
    s.starts.append(s.text.size());
    return s;
}

bool shouldBePicture(const QFont& font, QStringView grapheme)
{
    return holdsObjectCharacter(grapheme) ||
           (mayBeEmoji(grapheme) && pictureCache().get(font, grapheme.toString()).colour);
}

// The stretch's part [from, to) (offsets in its text) that is not drawn as its
// graphemes; from > to when all is. An `open` stretch stops before its paragraph's end,
// so its last grapheme may go on past it.
std::pair<qsizetype, qsizetype> misdrawn(const Stretch& s, const QList<qsizetype>& edges, const QFont& font, bool open)
{
    // `from` starts past the end and `to` below zero, so if nothing is marked, from > to.
    qsizetype from = s.text.size() + 1, to = -1;
    auto mark = [&](qsizetype a, qsizetype b) {
        from = std::min(from, a);
        to = std::max(to, b);
    };
    auto isEdge = [&](qsizetype x) { return std::binary_search(edges.begin(), edges.end(), x); };
    for (int i = 0; i < s.size(); ++i) {
        if (!s.pictures[i])
            continue;
        const qsizetype a = s.starts[i], b = s.starts[i + 1];
        // A picture needs rewriting when its text no longer starts and ends on grapheme edges, or
        // holds an edge inside: it now joins a neighbour or has split in two.
        const bool inside = *std::upper_bound(edges.begin(), edges.end(), a) < b;
        if (!isEdge(a) || !isEdge(b) || inside)
            mark(a, b);
    }
    // Plain graphemes that should now be pictures are marked as well. In an open stretch the last
    // grapheme is left alone, since it may continue past the stretch.
    for (qsizetype j = 1; j < edges.size() - (open ? 1 : 0); ++j) {
        const qsizetype a = edges[j - 1], b = edges[j];
        bool plain = true;
        // A grapheme counts as plain only when none of the positions it covers is a picture.
        for (int u = s.unitAt(a); plain && u < s.size() && s.starts[u] < b; ++u)
            plain = !s.pictures[u];
        if (plain && shouldBePicture(font, QStringView(s.text).sliced(a, b - a)))
            mark(a, b);
    }
    if (to < 0)
        return {from, to};
    // Widened to where a grapheme and a position both start.
    for (;;) {
        // Each pass moves `from` back to a grapheme edge and then to the start of its position,
        // and moves `to` forward the same way. It repeats until both stop changing, so a picture
        // cut by a grapheme edge pulls in its whole text.
        const auto e = std::upper_bound(edges.begin(), edges.end(), from) - 1;
        const qsizetype f = s.starts[s.unitAt(*e)];
        const auto g = std::lower_bound(edges.begin(), edges.end(), to);
        const int u = s.unitAt(*g - 1) + 1;
        const qsizetype t = s.starts[std::min(u, s.size())];
        if (f == from && t == to)
            break;
        from = f;
        to = std::max(t, *g);
    }
    return {from, to};
}

// The end of the stretch to read after `position`: a little way on, and to the end of a
// run of regional indicators, whose pairs all shift when one before them comes or goes.
int readEnd(const QTextDocument* doc, int position, int paragraphEnd)
{
    // For example, position 10 with the paragraph ending at 30 gives 18. The end then moves on
    // while the pictures on both sides of it start with a regional indicator.
    int end = std::min(paragraphEnd, position + kReach);
    while (end < paragraphEnd && startsWithIndicator(pictureAt(doc, end - 1)) &&
           startsWithIndicator(pictureAt(doc, end)))
        ++end;
    return end;
}

bool settleStretch(QTextDocument* doc, int from, int to, int* cursor, bool* pictures, bool joinPrevious)
{
    const QTextBlock block = doc->findBlock(from);
    const int end = block.position() + block.length() - 1;
    // Reading starts a little before the edit, so a grapheme the edit joins is re-read whole.
    const int lo = graphemeSafeStart(doc, from);
    const int hi = readEnd(doc, std::min(to, end), end);
    const Stretch s = stretchOf(doc, lo, hi);
    const QList<qsizetype> edges = graphemeBoundaries(s.text);
    // A cursor inside a character (an edit joined it to what follows) goes to its end.
    const bool holdsCursor = *cursor > lo && *cursor < hi;
    // The cursor's offset in the text is moved up to the next grapheme edge.
    const qsizetype at = holdsCursor ? *std::lower_bound(edges.begin(), edges.end(), s.starts[*cursor - lo]) : 0;
    // A stretch with no picture and nothing that may be an emoji is left alone without any
    // shaping.
    const bool mayDraw = s.pictures.contains(true) || mayHoldEmoji(s.text);
    // The stretch is open when it stops before the paragraph's end.
    const auto [a, b] = mayDraw ? misdrawn(s, edges, doc->defaultFont(), hi < end) : std::pair<qsizetype, qsizetype>();
    // Nothing needs rewriting; only a cursor inside the stretch may move, to the start of the
    // position that holds its edge.
    if (a >= b) {
        const int before = *cursor;
        if (holdsCursor)
            *cursor = lo + s.unitAt(at);
        return *cursor != before;
    }
    const int ua = s.unitAt(a), ub = s.unitAt(b);
    QTextCursor c(doc);
    // joinPrevious merges this rewrite into the caller's undo step.
    if (joinPrevious)
        c.joinPreviousEditBlock();
    else
        c.beginEditBlock();
    // a and b were widened to position starts, so positions ua to ub hold exactly the text from a
    // to b.
    c.setPosition(lo + ua);
    c.setPosition(lo + ub, QTextCursor::KeepAnchor);
    *pictures = insertWithPictures(c, s.text.mid(a, b - a)) || *pictures;
    c.endEditBlock();
    // `grown` is how many positions the rewrite added (negative when it removed some), measured
    // from where the insertion ended.
    const int grown = c.position() - (lo + ub);
    // A cursor outside the stretch moves only when it lies after it.
    if (!holdsCursor) {
        if (*cursor >= hi)
            *cursor += grown;
    } else if (at <= a) {
        *cursor = lo + s.unitAt(at);
    } else if (at >= b) {
        *cursor = lo + s.unitAt(at) + grown;
    } else {
        // A cursor inside the rewritten part goes after as many new positions as cover its offset
        // from a, counting each picture by its real length.
        qsizetype read = 0;
        int p = lo + ua;
        while (read < at - a && p < c.position()) {
            const QString picture = pictureAt(doc, p++);
            read += picture.isNull() ? 1 : picture.size();
        }
        *cursor = p;
    }
    // The document changed, so the answer is true even when the cursor did not move.
    return true;
}

}  // namespace

int graphemeSafeStart(const QTextDocument* doc, int position)
{
    // Steps back at most kReach positions and never before the paragraph's start, stopping on the
    // nearest picture, which is included.
    const int start = doc->findBlock(position).position();
    int at = std::max(start, position);
    for (int steps = 0; at > start && steps < kReach; ++steps)
        if (!pictureAt(doc, --at).isNull())
            break;
    return at;
}

int previousGrapheme(const QTextDocument* doc, int position)
{
    if (position <= 0)
        return -1;
    // At the start of a paragraph, the previous position is the break before it.
    if (doc->findBlock(position).position() == position)
        return position - 1;  // the paragraph's break
    const int lo = graphemeSafeStart(doc, position);
    const Stretch s = stretchOf(doc, lo, position);
    const QList<qsizetype> edges = graphemeBoundaries(s.text);
    // The last grapheme of the stretch starts at the second-to-last edge, and the position holding
    // it is returned; an empty stretch gives lo.
    return lo + s.unitAt(edges.size() > 1 ? edges[edges.size() - 2] : 0);
}

int nextGrapheme(const QTextDocument* doc, int position)
{
    // At or past the final separator's position there is no next grapheme.
    if (position < 0 || position >= doc->characterCount() - 1)
        return -1;
    const QTextBlock block = doc->findBlock(position);
    const int end = block.position() + block.length() - 1;
    if (position == end)
        return position + 1;  // the paragraph's break
    const int lo = graphemeSafeStart(doc, position);
    // Reads at least one position past `position`, so the grapheme that holds it can end after it.
    const Stretch s = stretchOf(doc, lo, readEnd(doc, position + 1, end));
    const QList<qsizetype> edges = graphemeBoundaries(s.text);
    // The first grapheme edge after the start of `position`'s characters.
    const qsizetype next = *std::upper_bound(edges.begin(), edges.end(), s.starts[position - lo]);
    const int unit = s.unitAt(next);
    // When that edge falls inside a picture's text, the position after that picture is returned.
    return lo + (s.starts[unit] < next ? unit + 1 : unit);
}

bool settlePictures(QTextDocument* doc, int from, int to, int* cursor, bool* pictures, bool joinPrevious)
{
    // Across paragraphs each edge is its own; the end is kept from the document's end
    // while the start settles.
    const int fromEnd = doc->characterCount() - to;
    bool changed = false;
    // A short edit within one paragraph is settled as one stretch; otherwise each end is settled
    // on its own.
    if (doc->findBlock(from) == doc->findBlock(to) && to - from <= 2 * kReach)
        return settleStretch(doc, from, to, cursor, pictures, joinPrevious);
    changed = settleStretch(doc, from, from, cursor, pictures, joinPrevious);
    const int end = doc->characterCount() - fromEnd;
    // The second settle joins the first one's undo step when the first changed anything.
    return settleStretch(doc, end, end, cursor, pictures, joinPrevious || changed) || changed;
}

QSizeF EmojiObjectHandler::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    const EmojiPicture p = emojiPicture(doc->defaultFont(), realOf(format));
    return QSizeF(p.advance, p.ascent + p.descent);
}

void EmojiObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                                    const QTextFormat& format)
{
    const EmojiPicture p = emojiPicture(doc->defaultFont(), realOf(format));
    // Runs are relative to the baseline, so they are drawn at the rect's top plus the ascent.
    for (const QGlyphRun& run : p.runs)
        painter->drawGlyphRun(QPointF(rect.x(), rect.y() + p.ascent), run);
}

std::unique_ptr<QTextDocument> measuringCopy(const QTextDocument* doc, double width)
{
    std::unique_ptr<QTextDocument> copy(doc->clone());
    // The font, text options and margin are copied over, and a picture handler is registered, so
    // the copy measures at `width` with the same picture sizes.
    copy->setDefaultFont(doc->defaultFont());
    copy->setDefaultTextOption(doc->defaultTextOption());
    copy->setDocumentMargin(doc->documentMargin());
    copy->documentLayout()->registerHandler(kEmojiObject, new EmojiObjectHandler(copy.get()));
    copy->setTextWidth(width);
    return copy;
}

PictureDocumentLayout::PictureDocumentLayout(QTextDocument* doc)
    : QPlainTextDocumentLayout(doc), handler_(new EmojiObjectHandler(this))
{
    registerHandler(kEmojiObject, handler_);
}

PictureDocumentLayout::~PictureDocumentLayout() = default;

QRectF PictureDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    const QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    // When settleLines() moved any line, the rect is read again so it reflects the new positions.
    return block.isValid() && settleLines(block) ? QPlainTextDocumentLayout::blockBoundingRect(block) : r;
}

bool PictureDocumentLayout::settleLines(const QTextBlock& block)
{
    QTextLayout* layout = block.layout();
    if (!layout)
        return false;
    bool moved = false;
    // Each line is placed directly below the one above it, so lines of different heights, such as
    // one with a tall picture, stack with no gap between them.
    for (int i = 1; i < layout->lineCount(); ++i) {
        const QTextLine above = layout->lineAt(i - 1);
        QTextLine line = layout->lineAt(i);
        const qreal y = above.y() + above.height();
        if (line.y() != y) {
            line.setPosition(QPointF(line.x(), y));
            moved = true;
        }
    }
    return moved;
}

const EmojiPicture& PictureDocumentLayout::pictureFor(const QTextFormat& format)
{
    const QFont font = document()->defaultFont();
    // The layout's own table is emptied when the document's font changes, since pictures are
    // shaped for one font.
    if (!(font == font_)) {
        font_ = font;
        pictures_.clear();
    }
    const QString real = realOf(format);
    if (auto it = pictures_.constFind(real); it != pictures_.constEnd())
        return *it;
    // A full table is dropped entirely before the new picture goes in.
    if (pictures_.size() >= kMaxPictures)
        pictures_.clear();
    // The returned reference points into pictures_ and stays valid only until the next insert or
    // clear, so callers use it at once.
    return *pictures_.insert(real, emojiPicture(font_, real));
}

void PictureDocumentLayout::resizeInlineObject(QTextInlineObject item, int, const QTextFormat& format)
{
    const EmojiPicture& p = pictureFor(format);
    item.setWidth(p.advance);
    item.setAscent(p.ascent);
    item.setDescent(p.descent);
}

void PictureDocumentLayout::drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject object, int,
                                             const QTextFormat& format)
{
    const EmojiPicture& p = pictureFor(format);
    // The baseline lies object.ascent() below the rect's top, and the runs are placed relative to
    // it.
    const QPointF baseline(rect.x(), rect.y() + object.ascent());
    for (const QGlyphRun& run : p.runs)
        painter->drawGlyphRun(baseline, run);
}

}  // namespace ui::detail
