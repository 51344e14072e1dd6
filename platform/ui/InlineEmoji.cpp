#include "platform/ui/InlineEmoji.h"

#include "platform/ui/Font.h"

#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ui::detail {

namespace {

constexpr int kEmojiObject = QTextFormat::UserObject + 1;
constexpr int kEmojiText = QTextFormat::UserProperty + 1;
// Distinct pictures kept per font before they are all dropped (a few hundred emoji exist
// in common use; a text of thousands of distinct ones only costs shaping them again).
constexpr qsizetype kMaxPictures = 4096;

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
    EmojiPicture get(const QFont& font, const QString& grapheme)
    {
        auto& forFont = fonts_[font];
        if (auto it = forFont.constFind(grapheme); it != forFont.constEnd())
            return *it;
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
        QTextLayout layout(grapheme, font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        if (!line.isValid())
            return p;
        p.advance = line.naturalTextWidth();
        p.ascent = line.ascent();
        p.descent = line.descent();
        for (QGlyphRun run : line.glyphRuns()) {
            QList<QPointF> positions = run.positions();
            for (QPointF& at : positions)
                at.ry() -= p.ascent;
            run.setPositions(positions);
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
            if (end <= from)
                continue;
            if (start >= to)
                return;
            const QTextCharFormat format = f.charFormat();
            if (format.objectType() != kEmojiObject)
                continue;
            const QString real = format.stringProperty(kEmojiText);
            const QString chars = f.text();
            for (int i = std::max(from, start); i < std::min(to, end); ++i)
                if (chars.at(i - start) == QChar::ObjectReplacementCharacter && !fn(i, real))
                    return;
        }
    }
}

bool isLoneIndicator(QStringView g)
{
    const char32_t c = g.size() == 2 ? codePointAt(g, 0) : 0;
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The text's graphemes, two regional indicators one flag (Qt's finder parts them after
// a joined emoji).
QList<QStringView> graphemesOf(const QString& text)
{
    QList<QStringView> parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView g = QStringView(text).sliced(start, end - start);
        if (!parts.isEmpty() && isLoneIndicator(g) && isLoneIndicator(parts.back()) &&
            parts.back().data() + 2 == g.data())
            parts.back() = QStringView(parts.back().data(), 4);
        else
            parts.append(g);
        start = end;
    }
    return parts;
}

qsizetype realLength(const QString& real) { return std::max<qsizetype>(1, real.size()); }

}  // namespace

EmojiPicture emojiPicture(const QFont& font, const QString& grapheme) { return pictureCache().get(font, grapheme); }

bool mayHoldEmoji(QStringView text)
{
    for (const QChar c : text)
        if (c.isHighSurrogate() || c == QChar::ObjectReplacementCharacter || mayBeEmoji(char32_t(c.unicode())))
            return true;
    return false;
}

bool insertWithPictures(QTextCursor& cursor, const QString& text)
{
    const QFont font = cursor.document()->defaultFont();
    QTextCharFormat plainFormat = cursor.charFormat();
    if (plainFormat.objectType() == kEmojiObject)
        plainFormat = QTextCharFormat();
    bool any = false;
    cursor.beginEditBlock();
    QString plain;
    QString picture;  // a run of one picture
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
        const bool asPicture =
            holdsObjectCharacter(g) || (mayBeEmoji(g) && pictureCache().get(font, g.toString()).colour);
        if (!asPicture) {
            putPicture();
            plain += g;
            continue;
        }
        putPlain();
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
    if (to <= from)
        return out;
    out.reserve(to - from);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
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
    forEachPicture(doc, 0, end, [&](int at, const QString& real) {
        const int realStart = at + extra;
        if (textPosition < realStart + realLength(real)) {
            found = textPosition <= realStart ? textPosition - extra : at;
            return false;
        }
        extra += int(realLength(real)) - 1;
        return true;
    });
    if (found < 0)
        found = textPosition - extra;
    return std::clamp(found, 0, std::max(0, end));
}

namespace {
QString realOf(const QTextFormat& format)
{
    const QString real = format.stringProperty(kEmojiText);
    return real.isEmpty() ? QString(QChar::ObjectReplacementCharacter) : real;
}
}  // namespace

QSizeF EmojiObjectHandler::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    const EmojiPicture p = emojiPicture(doc->defaultFont(), realOf(format));
    return QSizeF(p.advance, p.ascent + p.descent);
}

void EmojiObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                                    const QTextFormat& format)
{
    const EmojiPicture p = emojiPicture(doc->defaultFont(), realOf(format));
    for (const QGlyphRun& run : p.runs)
        painter->drawGlyphRun(QPointF(rect.x(), rect.y() + p.ascent), run);
}

std::unique_ptr<QTextDocument> measuringCopy(const QTextDocument* doc, double width)
{
    std::unique_ptr<QTextDocument> copy(doc->clone());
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
    return block.isValid() && settleLines(block) ? QPlainTextDocumentLayout::blockBoundingRect(block) : r;
}

bool PictureDocumentLayout::settleLines(const QTextBlock& block)
{
    QTextLayout* layout = block.layout();
    if (!layout)
        return false;
    bool moved = false;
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
    if (!(font == font_)) {
        font_ = font;
        pictures_.clear();
    }
    const QString real = realOf(format);
    if (auto it = pictures_.constFind(real); it != pictures_.constEnd())
        return *it;
    if (pictures_.size() >= kMaxPictures)
        pictures_.clear();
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
    const QPointF baseline(rect.x(), rect.y() + object.ascent());
    for (const QGlyphRun& run : p.runs)
        painter->drawGlyphRun(baseline, run);
}

}  // namespace ui::detail
