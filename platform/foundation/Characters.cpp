#include "platform/foundation/Characters.h"

#include <algorithm>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

namespace pf {

namespace {

struct CloseIterator {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One character iterator per thread, opened once: opening one loads its rules.
UBreakIterator* characterIterator()
{
    thread_local std::unique_ptr<UBreakIterator, CloseIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBreakIterator, CloseIterator> it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// The thread's iterator over `text`, let go of the text when it goes; null when ICU has
// no rules to read (whole code points are the edges then).
class Over {
public:
    explicit Over(QStringView text) : it_(characterIterator())
    {
        UErrorCode status = U_ZERO_ERROR;
        if (it_)
            ubrk_setText(it_, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
        if (U_FAILURE(status))
            it_ = nullptr;
    }
    ~Over()
    {
        UErrorCode status = U_ZERO_ERROR;
        if (it_)
            ubrk_setText(it_, nullptr, 0, &status);  // holds no pointer into a text that goes
    }
    Over(const Over&) = delete;
    Over& operator=(const Over&) = delete;
    UBreakIterator* get() const { return it_; }

private:
    UBreakIterator* it_;
};

bool insidePair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
           text.at(position - 1).isHighSurrogate();
}

}  // namespace

QList<qsizetype> characterEdges(QStringView text)
{
    QList<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    const Over over(text);
    if (!over.get()) {
        for (qsizetype i = 1; i < text.size(); ++i)
            if (!insidePair(text, i))
                out.append(i);
        out.append(text.size());
        return out;
    }
    for (int32_t at = ubrk_next(over.get()); at != UBRK_DONE; at = ubrk_next(over.get()))
        out.append(at);
    return out;
}

qsizetype characterEdgeAtOrBefore(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position == 0 || position == text.size())
        return position;
    const Over over(text);
    if (!over.get())
        return insidePair(text, position) ? position - 1 : position;
    if (ubrk_isBoundary(over.get(), int32_t(position)))
        return position;
    // ICU moves a position inside a surrogate pair to the pair's start before it looks
    // for the edge before it: asked one further, it finds the last edge up to here.
    const int32_t before = ubrk_preceding(over.get(), int32_t(position + 1));
    return before == UBRK_DONE ? 0 : before;
}

qsizetype characterEdgeAtOrAfter(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position == 0 || position == text.size())
        return position;
    const Over over(text);
    if (!over.get())
        return insidePair(text, position) ? position + 1 : position;
    if (ubrk_isBoundary(over.get(), int32_t(position)))
        return position;
    const int32_t after = ubrk_following(over.get(), int32_t(position));
    return after == UBRK_DONE ? text.size() : after;
}

qsizetype wholeCharacters(QStringView before, QStringView text, qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, text.size());
    if (count == text.size())
        return count;
    // An edge at `count` depends on what comes before it and the character at it; a
    // little more is read so that character is whole.
    constexpr qsizetype kAhead = 16;
    const QStringView read = text.first(std::min(text.size(), count + kAhead));
    QString joined;
    joined.reserve(before.size() + read.size());
    joined.append(before).append(read);
    const QList<qsizetype> edges = characterEdges(joined);
    const qsizetype limit = before.size() + count;
    const auto past = std::upper_bound(edges.begin(), edges.end(), limit);
    const qsizetype edge = past == edges.begin() ? 0 : *(past - 1);
    return std::max<qsizetype>(0, edge - before.size());
}

QString cutToCharacters(QStringView text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text.toString();
    return text.first(characterEdgeAtOrBefore(text, std::max<qsizetype>(0, maxUnits))).toString();
}

QString lastCharacters(QStringView text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text.toString();
    return text.sliced(characterEdgeAtOrAfter(text, text.size() - std::max<qsizetype>(0, maxUnits))).toString();
}

namespace {

// What a character is to a reader, as far as showing goes.
enum class Seen {
    Shows,    // draws
    Base,     // draws nothing, but a mark after it sits on it and shows (a blank)
    Nothing,  // draws nothing, and a mark after it has nothing to sit on (a line's break)
    Ignored,  // draws nothing and changes nothing around it (a joiner, a variation selector)
    Mark,     // a non-spacing mark: shows on a base before it; alone it has nothing to sit on
};

Seen seenAs(UChar32 u)
{
    constexpr UChar32 kObjectReplacement = 0xFFFC;
    constexpr UChar32 kBrailleBlank = 0x2800;
    // No object stands behind the replacement in a typed text; the braille blank is an empty cell.
    if (u == kObjectReplacement || u == kBrailleBlank)
        return Seen::Base;
    // The one separator drawn with a glyph: a stroke between Ogham words.
    constexpr UChar32 kOghamSpaceMark = 0x1680;
    if (u == kOghamSpaceMark)
        return Seen::Shows;
    // Format characters drawn as a sign of their own (an Arabic number sign, the end of an
    // ayah, the Syriac abbreviation mark).
    if (u_hasBinaryProperty(u, UCHAR_PREPENDED_CONCATENATION_MARK))
        return Seen::Shows;
    // Drawn as nothing: a joiner, a direction mark, a variation selector, a Hangul filler.
    if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return Seen::Ignored;
    switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return Seen::Nothing;
    case U_FORMAT_CHAR:
        return Seen::Ignored;
    case U_SPACE_SEPARATOR:
        return Seen::Base;
    // A spacing mark takes room of its own; an enclosing mark draws its enclosure round
    // whatever it has, nothing included.
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
        return Seen::Shows;
    case U_NON_SPACING_MARK:
        return Seen::Mark;
    default:
        return u_isUWhiteSpace(u) ? Seen::Nothing : Seen::Shows;
    }
}

}  // namespace

bool showsNothing(QStringView text)
{
    // At the first character that shows, the text shows; a mark shows on any base before it,
    // a blank included (an accent typed after a space is drawn).
    bool base = false;
    for (const char32_t c : text.toUcs4()) {
        switch (seenAs(UChar32(c))) {
        case Seen::Shows:
            return false;
        case Seen::Mark:
            if (base)
                return false;
            break;
        case Seen::Base:
            base = true;
            break;
        case Seen::Nothing:
            base = false;
            break;
        case Seen::Ignored:
            break;
        }
    }
    return true;
}

}  // namespace pf
