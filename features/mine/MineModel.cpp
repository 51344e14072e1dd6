/*
 * Builds the profile from one JSON object by walking a table that pairs each key with a pointer to
 * the QString member it fills, so adding a field takes only one more row in the table.
 */
#include "features/mine/MineModel.h"

#include "platform/foundation/Json.h"

std::shared_ptr<MineModel> MineModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<MineModel>();
    struct Key {
        const char* name;
        QString MineModel::*field;
    };
    static const Key keys[] = {{"id", &MineModel::ID},
                               {"name", &MineModel::name},
                               {"image", &MineModel::image},
                               {"role", &MineModel::role},
                               {"vNum", &MineModel::vNum},
                               {"qianming", &MineModel::qianming},
                               {"dingyue_count", &MineModel::dingyue_count},
                               {"focus_count", &MineModel::focus_count},
                               {"fans_count", &MineModel::fans_count},
                               {"points", &MineModel::points},
                               {"tel", &MineModel::tel},
                               {"Renzheng", &MineModel::Renzheng},
                               {"sex", &MineModel::sex},
                               {"usual_addr", &MineModel::usual_addr}};
    // Each row copies pf::json::string's answer for its key into the member through the pointer,
    // so the order of the rows does not matter.
    for (const Key& k : keys)
        (*m).*(k.field) = pf::json::string(o, k.name);
    return m;
}
