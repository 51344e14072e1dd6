/*
 * Turns JSON arrays from the question endpoints into vectors of the ask-screen records. listOf
 * walks an array, skips each element that is not an object, and maps every object through the
 * given function. A value that is not an array gives an empty vector. Missing fields are read
 * through pf::json::string.
 */
#include "features/questions/AskModels.h"

#include "platform/foundation/Json.h"

namespace {
template <class T, class F> std::vector<T> listOf(const QJsonValue& array, F fill)
{
    std::vector<T> out;
    for (const QJsonValue& v : array.toArray())
        if (v.isObject())
            out.push_back(fill(v.toObject()));
    return out;
}
}  // namespace

QuizFlagModel QuizFlagModel::fromJson(const QJsonObject& o)
{
    return {pf::json::string(o, QStringLiteral("tagid")), pf::json::string(o, QStringLiteral("tagname"))};
}

std::vector<QuizFlagModel> QuizFlagModel::listFromJson(const QJsonValue& array)
{
    return listOf<QuizFlagModel>(array, &QuizFlagModel::fromJson);
}

std::vector<CropClassModel> CropClassModel::listFromJson(const QJsonValue& array)
{
    return listOf<CropClassModel>(array, [](const QJsonObject& o) {
        return CropClassModel{pf::json::string(o, QStringLiteral("nclid")),
                              pf::json::string(o, QStringLiteral("nclname"))};
    });
}

std::vector<CropModel> CropModel::listFromJson(const QJsonValue& array)
{
    return listOf<CropModel>(array, [](const QJsonObject& o) {
        return CropModel{pf::json::string(o, QStringLiteral("ncrid")), pf::json::string(o, QStringLiteral("image")),
                         pf::json::string(o, QStringLiteral("name")), pf::json::string(o, QStringLiteral("nclid"))};
    });
}
