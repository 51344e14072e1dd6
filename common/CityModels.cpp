#include "common/CityModels.h"

#include "platform/foundation/Json.h"

#include <QJsonArray>

#include <algorithm>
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

    Latinizer()
    {
        UErrorCode status = U_ZERO_ERROR;
        toLatin.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            toLatin.reset();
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
};

Latinizer& latinizer()
{
    static Latinizer instance;
    return instance;
}

// First characters that place names read otherwise than the transliterator's first
// reading, with the letter of the place-name reading (长春 chángchūn, not zhǎng...).
char placeNameLetter(QChar first)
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
    };
    for (const auto& row : table)
        if (first.unicode() == row.han)
            return row.letter;
    return 0;
}

}  // namespace

CitysModelPtr CitysModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<CitysModel>();
    m->cityid_ = pf::json::string(o, "cityid");
    m->cityname_ = pf::json::string(o, "cityname");
    return m;
}

QList<CitysModelPtr> CitysModel::listFromJson(const QJsonValue& array)
{
    QList<CitysModelPtr> out;
    if (!array.isArray())
        return out;
    for (const QJsonValue& v : array.toArray())
        if (v.isObject())
            out << fromJson(v.toObject());
    return out;
}

QString CitysModel::transform(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QString::fromLatin1(kNoLetter);
    if (const char letter = placeNameLetter(trimmed.at(0)))
        return QString(QLatin1Char(letter));
    const QString latin = latinizer().latin(trimmed);
    if (latin.isEmpty())
        return QString::fromLatin1(kNoLetter);
    // The whole first character: a surrogate pair stays together.
    const int len = (latin.size() > 1 && latin.at(0).isHighSurrogate() && latin.at(1).isLowSurrogate()) ? 2 : 1;
    return latin.left(len).toUpper();
}

PelmarCityPtr PelmarCity::fromCitysModel(const CitysModel& m)
{
    auto c = std::make_shared<PelmarCity>();
    c->setCityID(m.cityid());
    c->setCityName(m.cityname());
    return c;
}

QList<PelmarCityGroupPtr> groupCitiesByLetter(const QJsonValue& citylist, QStringList& sectionTitles)
{
    QList<CitysModelPtr> cities = CitysModel::listFromJson(citylist);
    for (auto& c : cities)
        c->setFristLetter(CitysModel::transform(c->cityname()));

    const QString none = QString::fromLatin1(CitysModel::kNoLetter);
    std::stable_sort(cities.begin(), cities.end(), [&none](const CitysModelPtr& a, const CitysModelPtr& b) {
        const bool aNone = a->fristLetter() == none, bNone = b->fristLetter() == none;
        if (aNone != bNone)
            return bNone;
        return a->fristLetter() < b->fristLetter();
    });

    QList<PelmarCityGroupPtr> groups;
    PelmarCityGroupPtr group;
    QString previous;
    bool first = true;
    for (const auto& c : cities) {
        if (first || c->fristLetter() != previous) {
            group = std::make_shared<PelmarCityGroup>();
            group->setGroupName(c->fristLetter());
            sectionTitles << c->fristLetter();
            groups << group;
            previous = c->fristLetter();
            first = false;
        }
        group->arrayCitys() << PelmarCity::fromCitysModel(*c);
    }
    return groups;
}
