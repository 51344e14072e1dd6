#pragma once
// City records of the three city choosers (one reply shape from all three city-list
// requests) and the letter sections they build from a "citylist".

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The stored settings of the chosen city.
namespace CitySettings {
inline constexpr const char* kChangeCity = "ChangeCity";  // name of the current city
inline constexpr const char* kSwithCity = "swithCity";    // true: location off, city chosen by hand
}  // namespace CitySettings

// One item of "citylist" or "historycitylist".
class CitysModel {
public:
    const QString& cityid() const { return cityid_; }
    void setCityid(const QString& v) { cityid_ = v; }
    const QString& cityname() const { return cityname_; }
    void setCityname(const QString& v) { cityname_ = v; }
    // Not in the reply: the initial letter, set while grouping.
    const QString& fristLetter() const { return fristLetter_; }
    void setFristLetter(const QString& v) { fristLetter_ = v; }

    // Keys equal to the field names; read as pf::json::string reads them.
    static std::shared_ptr<CitysModel> fromJson(const QJsonObject& o);
    // Items that are not objects are skipped; a value that is not an array gives none.
    static QList<std::shared_ptr<CitysModel>> listFromJson(const QJsonValue& array);

    // The initial letter of a city name: Mandarin to Latin, tone marks stripped, first
    // letter upper case ("北京" gives "B"). A first character that place names read
    // otherwise than the transliterator's first reading goes by the place-name reading
    // ("长春" gives "C", "厦门" "X"). A blank name has none: kNoLetter.
    static QString transform(const QString& name);
    static constexpr const char* kNoLetter = "#";

private:
    QString cityid_, cityname_, fristLetter_;
};
using CitysModelPtr = std::shared_ptr<CitysModel>;

// One city of the grouped list; the city the price tab's market chooser receives.
class PelmarCity {
public:
    const QString& cityID() const { return cityID_; }
    void setCityID(const QString& v) { cityID_ = v; }
    const QString& cityName() const { return cityName_; }
    void setCityName(const QString& v) { cityName_ = v; }
    const QString& shortName() const { return shortName_; }
    void setShortName(const QString& v) { shortName_ = v; }
    const QString& pinyin() const { return pinyin_; }
    void setPinyin(const QString& v) { pinyin_ = v; }
    const QString& initials() const { return initials_; }
    void setInitials(const QString& v) { initials_ = v; }

    static std::shared_ptr<PelmarCity> fromCitysModel(const CitysModel& m);

private:
    QString cityID_, cityName_, shortName_, pinyin_, initials_;
};
using PelmarCityPtr = std::shared_ptr<PelmarCity>;

// One letter section.
class PelmarCityGroup {
public:
    const QString& groupName() const { return groupName_; }
    void setGroupName(const QString& v) { groupName_ = v; }
    QList<PelmarCityPtr>& arrayCitys() { return arrayCitys_; }
    const QList<PelmarCityPtr>& arrayCitys() const { return arrayCitys_; }

private:
    QString groupName_;
    QList<PelmarCityPtr> arrayCitys_;
};
using PelmarCityGroupPtr = std::shared_ptr<PelmarCityGroup>;

// The letter sections of a "citylist": each city gets its initial letter, the cities are
// sorted by letter alone (ordinal; cities of one letter keep the reply's order) and one
// group is made per letter. Cities without a letter (blank name) form a last section
// kNoLetter. Each new group's letter is appended to `sectionTitles`.
QList<PelmarCityGroupPtr> groupCitiesByLetter(const QJsonValue& citylist, QStringList& sectionTitles);
