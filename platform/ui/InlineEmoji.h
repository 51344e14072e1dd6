#pragma once
// Internal to TextView: an editor's document holds each colour emoji as one object
// character (U+FFFC) drawn from a picture shaped once per emoji and font, while the
// view's text keeps the real characters. Shaping a colour emoji decodes its picture
// from the font every time (the font library keeps no advance for it), so a paragraph
// of emoji laid out at every key cost a frame and more; an object costs a look-up.
//
// A picture's character carries its real text in its format; a character typed next to
// one may take that format too, so only the object characters of such a format stand
// for their text. Positions in the document and in the text differ by each picture's
// real length less one.

#include <QGlyphRun>
#include <QList>
#include <QObject>
#include <QPlainTextDocumentLayout>
#include <QString>
#include <QTextObjectInterface>

#include <memory>

class QTextCursor;
class QTextDocument;

namespace ui::detail {

// An emoji drawn from the glyphs it was shaped into once (baseline at y = 0).
struct EmojiPicture {
    QList<QGlyphRun> runs;
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
    bool colour = false;  // some of it comes from the colour emoji font
};

// `grapheme` shaped alone in `font` (kept per font and grapheme).
EmojiPicture emojiPicture(const QFont& font, const QString& grapheme);

// Whether `text` may hold a character worth a picture (a quick look before the
// graphemes are read).
bool mayHoldEmoji(QStringView text);

// Inserts `text` at the cursor (replacing its selection): each grapheme the colour
// font draws becomes a picture, the rest goes in as plain text, in one edit. Returns
// whether any picture went in.
bool insertWithPictures(QTextCursor& cursor, const QString& text);

// The real text of document positions [from, to), paragraphs joined by `separator`.
QString realText(const QTextDocument* doc, int from, int to, QChar separator);

// Makes the pictures around an edit that left document positions [from, to) new whole
// graphemes of the text as it now reads (a skin tone or a joined part next to its
// emoji, regional indicators paired anew from the start of their run), as setting the
// whole text would draw them. Only what is read is replaced, by the same characters.
// `cursor` (a document position) is kept at the same place in the text, or at the end
// of a character it fell inside. Returns whether anything was replaced or the cursor
// moved; `pictures` is set when a picture went in. With `joinPrevious` the replacement
// is part of the last undo step.
bool settlePictures(QTextDocument* doc, int from, int to, int* cursor, bool* pictures, bool joinPrevious);

// The document position where the grapheme before `position` starts (-1 at the start),
// and where the one after it ends (-1 at the end).
int previousGrapheme(const QTextDocument* doc, int position);
int nextGrapheme(const QTextDocument* doc, int position);

// A start in the paragraph of `position`, shortly before it, that the text there ends no
// grapheme across: a picture's start or the paragraph's.
int graphemeSafeStart(const QTextDocument* doc, int position);

// A document position as a text position, and back (a text position inside a
// picture's text gives the picture's start).
int textPosition(const QTextDocument* doc, int documentPosition);
int documentPosition(const QTextDocument* doc, int textPosition);

// A copy of `doc` wrapped at `width` by Qt's general document layout, for measuring:
// an editor's own layout takes its width from the editor alone.
std::unique_ptr<QTextDocument> measuringCopy(const QTextDocument* doc, double width);

// Lays out a plain-text editor's document with its pictures: each takes its emoji's
// advance, ascent and descent, and draws the emoji's glyphs.
class PictureDocumentLayout : public QPlainTextDocumentLayout {
public:
    explicit PictureDocumentLayout(QTextDocument* doc);
    ~PictureDocumentLayout() override;

    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat& format) override;
    void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override { }
    void drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject object, int posInDocument,
                          const QTextFormat& format) override;

private:
    const EmojiPicture& pictureFor(const QTextFormat& format);
    // A line of pictures alone has no leading of its own (Qt says -1), and the plain
    // layout pulls the next line up by a negative leading: each line is put right under
    // the one above, as lines of text are. True when a line moved.
    static bool settleLines(const QTextBlock& block);

    QFont font_;
    QHash<QString, EmojiPicture> pictures_;  // for font_
    QObject* handler_;
};

// Sizes and draws the pictures of a document laid out by Qt's general layout (a
// measuring copy). An editor's layout sizes and draws its own, but lays out object
// characters only while a handler is registered.
class EmojiObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};

}  // namespace ui::detail
