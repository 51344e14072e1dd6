#include "platform/ui/Graphemes.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <unicode/ubrk.h>

namespace ui::detail {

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

}  // namespace

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    UBreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (it)
        ubrk_setText(it, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (!it || U_FAILURE(status)) {
        // No rules to read: whole code points at least.
        for (qsizetype i = 1; i < text.size(); ++i)
            if (!(text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()))
                out.append(i);
        out.append(text.size());
        return out;
    }
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it))
        out.append(at);
    ubrk_setText(it, nullptr, 0, &status);  // holds no pointer into a text that goes
    return out;
}

qsizetype wholeGraphemes(QStringView before, QStringView text, qsizetype count)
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
    const QList<qsizetype> edges = graphemeBoundaries(joined);
    const qsizetype limit = before.size() + count;
    const auto past = std::upper_bound(edges.begin(), edges.end(), limit);
    const qsizetype edge = past == edges.begin() ? 0 : *(past - 1);
    return std::max<qsizetype>(0, edge - before.size());
}

}  // namespace ui::detail
