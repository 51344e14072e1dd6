#pragma once
// One item of a question list, filled from one object of the reply's item array
// (keys equal to the field names). Shown by the question feeds and by the lists of
// other tabs that show question rows.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class StateModel {
public:
    // The creation day as "MM-dd" in the device's time zone; the stored value is Unix
    // seconds as text. Empty when that is not a number.
    QString created() const;
    void setCreated(const QString& seconds) { created_ = seconds; }

    QString question_id;
    QString image;  // picture addresses joined by ","; empty without pictures
    QString question_title;
    QString answer_number;  // decimal text
    bool issolved = false;
    QString hot_id;  // position in the hot ranking: the hot feed's cursor
    QString topic_id;
    QString topic_name;
    QString product_id;
    QString topic_type;  // "tag", "company", anything else: a product
    QString qid;         // the question id under the key some replies use

    // The answer count as the count box reads it: leading decimal digits, else 0.
    long long answerCount() const;
    // The picture addresses: `image` split at "," (empty pieces kept); none when empty.
    QStringList photoList() const;

    void setKeyValues(const QJsonObject& o);
    static std::shared_ptr<StateModel> fromJson(const QJsonObject& o);
    // Entries that are not objects are skipped.
    static std::vector<std::shared_ptr<StateModel>> listFromJson(const QJsonArray& a);

private:
    QString created_;
};

using StateModelPtr = std::shared_ptr<StateModel>;
