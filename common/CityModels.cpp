/*
 * Turns a "citylist" reply into the letter sections of the city choosers. listFromJson builds the
 * CitysModel records, and groupCitiesByLetter tags each one with transform's letter and sorts
 * them. It then walks the sorted list, opening a new PelmarCityGroup whenever the letter changes,
 * and copies each record into a PelmarCity. Sorting must come first, because groups are cut only
 * where the letter changes: unsorted input would split one letter over several sections.
 */
#include "common/CityModels.h"

#include "common/Initials.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>
#include <mutex>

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

QString CitysModel::transform(const QString& name) { return initials::firstLatinCharacter(name); }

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
    // When exactly one city has kNoLetter, the lettered one sorts first, so letters "X", "#", "B"
    // become "B", "X", "#". stable_sort keeps the reply order within a letter.
    std::stable_sort(cities.begin(), cities.end(), [&none](const CitysModelPtr& a, const CitysModelPtr& b) {
        const bool aNone = a->fristLetter() == none, bNone = b->fristLetter() == none;
        if (aNone != bNone)
            return bNone;
        return a->fristLetter() < b->fristLetter();
    });

    QList<PelmarCityGroupPtr> groups;
    PelmarCityGroupPtr group;
    QString previous;
    // The flag opens a group for the first city whatever `previous` holds, so the loop never
    // relies on a letter differing from an empty string.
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
        // `group` is never null here, since the first pass through the loop always creates one.
        group->arrayCitys() << PelmarCity::fromCitysModel(*c);
    }
    return groups;
}
