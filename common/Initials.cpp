#include "common/Initials.h"

#include "platform/foundation/Characters.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace {

// Building a transliterator costs milliseconds; one is kept, used under a lock
// (an ICU transliterator must not be used by two threads at once).
struct Latinizer {
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> toLatin;
    // Characters the transliterator reads by what follows them ("{藏}文"): only those
    // need a name's next characters; any other ideograph reads the same alone.
    QSet<char32_t> readInContext;
    // The Latin of an ideograph or ASCII character read alone: a list of thousands of names
    // starts with a few hundred characters, each transliterated once.
    QHash<char32_t, QString> alone;

    Latinizer()
    {
        UErrorCode status = U_ZERO_ERROR;
        toLatin.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            toLatin.reset();
            return;
        }
        // The compound names its parts; the part that reads ideographs shows its rules.
        std::unique_ptr<icu::Transliterator> han(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8("Han-Latin"), UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !han)
            return;
        icu::UnicodeString rules;
        han->toRules(rules, false);
        // Context rules start a line with the braced character: "{藏}' '?文 > zàng;".
        for (int32_t at = rules.indexOf(u'{'); at >= 0; at = rules.indexOf(u'{', at + 1))
            if (at == 0 || rules.charAt(at - 1) == u'\n')
                readInContext.insert(char32_t(rules.char32At(at + 1)));
    }

    QString latin(const QString& text)
    {
        icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (toLatin)
                toLatin->transliterate(s);
        }
        return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
    }

    // The Latin of `text`, whose first character is `first`.
    QString latinStartingWith(char32_t first, const QString& text)
    {
        if (first >= 0x80 && QChar::script(first) != QChar::Script_Han)
            return latin(text);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (readInContext.contains(first))
                return QString();  // the caller reads the name itself
            if (auto it = alone.constFind(first); it != alone.constEnd())
                return *it;
        }
        const QString one = latin(QString::fromUcs4(&first, 1));
        std::lock_guard<std::mutex> lock(mutex);
        alone.insert(first, one);
        return one;
    }
};

Latinizer& latinizer()
{
    static Latinizer instance;
    return instance;
}

// First characters that names read otherwise than the transliterator's first reading,
// with the letter of that reading (长春 chángchūn, not zhǎng...; the surname 曾 zēng).
char readingLetter(QChar first)
{
    static const struct {
        char16_t han;
        char letter;
    } table[] = {
        {u'长', 'C'},  // 长春, 长沙, 长治
        {u'重', 'C'},  // 重庆
        {u'朝', 'C'},  // 朝阳
        {u'厦', 'X'},  // 厦门
        {u'荥', 'X'},  // 荥阳
        {u'沈', 'S'},  // 沈阳
        {u'单', 'S'},  // 单县
        {u'莘', 'S'},  // 莘县
        {u'歙', 'S'},  // 歙县
        {u'宿', 'S'},  // 宿州, 宿迁
        {u'什', 'S'},  // 什邡
        {u'蚌', 'B'},  // 蚌埠
        {u'泌', 'B'},  // 泌阳
        {u'六', 'L'},  // 六安, 六盘水
        {u'乐', 'L'},  // 乐山, 乐清
        {u'番', 'P'},  // 番禺
        {u'铅', 'Y'},  // 铅山
        {u'尉', 'Y'},  // 尉犁
        {u'蔚', 'Y'},  // 蔚县
        {u'栎', 'Y'},  // 栎阳
        {u'涡', 'G'},  // 涡阳
        {u'盖', 'G'},  // 盖州
        {u'犍', 'Q'},  // 犍为
        {u'乾', 'Q'},  // 乾县, 乾安
        {u'枞', 'Z'},  // 枞阳
        // Surnames.
        {u'曾', 'Z'},
        {u'解', 'X'},
        {u'仇', 'Q'},
        {u'区', 'O'},
        {u'朴', 'P'},
        {u'查', 'Z'},
        {u'翟', 'Z'},
        {u'盛', 'S'},
        {u'覃', 'Q'},
    };
    for (const auto& row : table)
        if (first.unicode() == row.han)
            return row.letter;
    return 0;
}

}  // namespace

namespace initials {

QString firstLatinCharacter(const QString& name)
{
    // Only the first characters decide the letter; a name of megabytes must not go
    // through the transliterator whole.
    constexpr qsizetype kPrefix = 16;
    qsizetype start = 0;
    while (start < name.size() && name.at(start).isSpace())
        ++start;
    const QString trimmed = pf::cutToCharacters(QStringView(name).sliced(start), kPrefix).trimmed();
    if (trimmed.isEmpty())
        return QString::fromLatin1(kNoLetter);
    if (const char letter = readingLetter(trimmed.at(0)))
        return QString(QLatin1Char(letter));
    const char32_t first = QChar::isHighSurrogate(trimmed.at(0).unicode()) && trimmed.size() > 1
                               ? QChar::surrogateToUcs4(trimmed.at(0), trimmed.at(1))
                               : trimmed.at(0).unicode();
    QString latin = latinizer().latinStartingWith(first, trimmed);
    if (latin.isNull())
        latin = latinizer().latin(trimmed);
    if (latin.isEmpty())
        return QString::fromLatin1(kNoLetter);
    // The whole first character: a flag or a toned emoji stays together.
    return pf::cutToCharacters(latin, pf::characterEdgeAtOrAfter(latin, 1)).toUpper();
}

void prepare() { latinizer(); }

QString letterOf(const QString& name)
{
    const QString first = firstLatinCharacter(name);
    const QChar c = first.size() == 1 ? first.at(0) : QChar();
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? first : QString::fromLatin1(kNoLetter);
}

}  // namespace initials
