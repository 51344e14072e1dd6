#pragma once
// The signed-in user's own profile as "userInfojk" returns it under "myinfo". One object
// is shared by the mine tab, its header and the personal data screen, which change it in
// place.

#include <QJsonObject>
#include <QString>

#include <memory>

class MineModel {
public:
    // Every field is text; a missing key leaves its field empty, "id" fills ID.
    static std::shared_ptr<MineModel> fromJson(const QJsonObject& o);

    QString ID, name, image, role, vNum, qianming, dingyue_count, focus_count, fans_count, points, tel, Renzheng, sex,
        usual_addr;

    bool isMerchant() const { return role == QStringLiteral("商家"); }
};

using MineModelPtr = std::shared_ptr<MineModel>;
