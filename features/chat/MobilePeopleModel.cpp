/*
 * Converts between the contact-match reply and the models. listFromReply turns the reply's "info"
 * into models and rejects the whole reply if any entry is not an object. contactEntries flattens
 * address-book people into one request entry per phone number. sortPeople fills in missing names,
 * sets each initial and cuts the list into letter sections, changing the shared models themselves
 * as it goes.
 */
#include "features/chat/MobilePeopleModel.h"

#include "common/Initials.h"

#include <algorithm>

namespace {

QString mobilePeopleText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

QString digitsOnly(const QString& number)
{
    QString out;
    // Keeps only ASCII digits: "+86 138-0000" becomes "861380000".
    for (QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

}  // namespace

MobilePeopleModel MobilePeopleModel::fromJson(const QJsonObject& o)
{
    MobilePeopleModel m;
    m.tel = mobilePeopleText(o, "tel");
    m.phonename = mobilePeopleText(o, "phonename");
    m.phonenamePinyin = mobilePeopleText(o, "phonenamePinyin");
    m.searchKey = mobilePeopleText(o, "searchKey");
    m.uid = mobilePeopleText(o, "uid");
    m.vlname = mobilePeopleText(o, "vlname");
    m.isfriend = mobilePeopleText(o, "isfriend");
    m.image = mobilePeopleText(o, "image");
    return m;
}

std::optional<QList<std::shared_ptr<MobilePeopleModel>>> MobilePeopleModel::listFromReply(const QJsonObject& reply)
{
    // A reply without its list ({} among them) is a failed match, never "nobody matched".
    const QJsonValue info = reply.value(QLatin1String("info"));
    if (!info.isArray())
        return std::nullopt;
    QList<std::shared_ptr<MobilePeopleModel>> list;
    for (const QJsonValue& v : info.toArray()) {
        // A single non-object entry fails the whole list; it is not skipped.
        if (!v.isObject())
            return std::nullopt;
        list << std::make_shared<MobilePeopleModel>(fromJson(v.toObject()));
    }
    return list;
}

QJsonArray contactEntries(const std::vector<pf::ContactPerson>& people)
{
    QJsonArray list;
    for (const pf::ContactPerson& p : people) {
        // The fallback name joins first and last names with no separator. When both are empty the
        // entries carry only "tel", and a person with no numbers adds no entry at all.
        QString name = p.compositeName;
        if (name.isEmpty())
            name = p.firstName + p.lastName;
        for (const QString& number : p.phoneNumbers) {
            QJsonObject entry{{"tel", digitsOnly(number)}};
            if (!name.isEmpty())
                entry.insert(QStringLiteral("name"), name);
            list.append(entry);
        }
    }
    return list;
}

QList<std::shared_ptr<MobilePeopleGroupModel>> sortPeople(const QList<std::shared_ptr<MobilePeopleModel>>& people)
{
    QList<std::shared_ptr<MobilePeopleModel>> sorted = people;
    // The copy holds the same pointers, so the caller's models also receive the filled-in
    // phonename and fristLetter.
    for (auto& p : sorted) {
        if (p->phonename.isEmpty())
            p->phonename = p->tel;
        p->fristLetter = initials::letterOf(p->phonename);
    }
    // The stable sort keeps reply order within a letter, and comparing letters as strings makes
    // equal letters adjacent, so each group is one contiguous run.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->fristLetter < b->fristLetter; });
    QList<std::shared_ptr<MobilePeopleGroupModel>> groups;
    for (const auto& p : sorted) {
        if (groups.isEmpty() || groups.last()->groupName != p->fristLetter) {
            groups << std::make_shared<MobilePeopleGroupModel>();
            groups.last()->groupName = p->fristLetter;
        }
        groups.last()->peoples << p;
    }
    // Only a no-letter group that sorted first is moved to the end; a group in any other position
    // stays where it is.
    if (!groups.isEmpty() && groups.first()->groupName == QLatin1String(initials::kNoLetter))
        groups.move(0, groups.size() - 1);
    return groups;
}
