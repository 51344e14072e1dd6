#pragma once
// The records of asking a question: a tag a new question may carry, and the crop
// classes and crops of the crop-class chooser.

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <vector>

// A tag offered to a new question. A crop chosen in the crop-class chooser becomes one
// with a name and no id.
struct QuizFlagModel {
    QString tagid;
    QString tagname;

    static QuizFlagModel fromJson(const QJsonObject& o);
    static std::vector<QuizFlagModel> listFromJson(const QJsonValue& array);
    bool operator==(const QuizFlagModel& o) const { return tagid == o.tagid && tagname == o.tagname; }
};
Q_DECLARE_METATYPE(QuizFlagModel)

struct CropClassModel {
    QString nclid;
    QString nclname;

    static std::vector<CropClassModel> listFromJson(const QJsonValue& array);
};

struct CropModel {
    QString ncrid;
    QString image;  // picture address
    QString name;
    QString nclid;

    static std::vector<CropModel> listFromJson(const QJsonValue& array);
};

// Notifications of the tag chooser and the crop-class chooser to the ask screen; the
// user-info key is "key".
namespace ask {
inline const QString kChooseFlagButtonNotification = QStringLiteral("UIChooseFlagButtonNotification");
inline const QString kChooseFlagNotification = QStringLiteral("UIChooseFlagNotification");
inline const QString kChooseCropClassFlagNotification = QStringLiteral("UIChooseCropClassFlagNotification");
inline const QString kKey = QStringLiteral("key");
}  // namespace ask
