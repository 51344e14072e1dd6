#pragma once
// Another user's profile as the home page request returns it ("tainfo"), and the orange
// header that shows it: round avatar, name, role, "V" with the level, the signature and
// a strip of four counts (topics, follows, fans, points).

#include "common/GrowingHeight.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <memory>

class PersonalModel {
public:
    QString ID;  // "id"
    QString name;
    QString image;
    QString role;
    QString vNum;
    QString qianming;
    QString dingyue_count;
    QString focus_count;
    QString fans_count;
    QString points;
    QString ask_count;
    QString answer_count;
    bool isfocus = false;  // the signed-in user follows this user
    bool isfans = false;   // this user follows the signed-in user
    bool isfriend = false;

    static std::shared_ptr<PersonalModel> fromJson(const QJsonObject& o);
};
using PersonalModelPtr = std::shared_ptr<PersonalModel>;

class PersonalView : public ui::View {
public:
    static constexpr const char* kNoSignature = "主人还没有留下签名哦！";

    explicit PersonalView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    const PersonalModelPtr& personalM() const { return personalM_; }
    // Lays the header out for `m`; it grows taller than its frame when the signature
    // needs the room.
    void setPersonalM(PersonalModelPtr m);
    void layoutSubviews() override;

    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* roleLabel() const { return roleLabel_; }
    ui::Label* VLabel() const { return VLabel_; }
    ui::Label* levelLabel() const { return levelLabel_; }
    ui::Label* signLabel() const { return signLabel_; }
    ui::View* scoreView() const { return scoreView_; }
    const QList<QPointer<ui::Label>>& labelArr() const { return labelArr_; }
    const QList<QPointer<ui::ImageView>>& dividersArr() const { return dividersArr_; }

private:
    ui::Label* setupLabel();
    void addDividers();

    PersonalModelPtr personalM_;
    GrowingHeight headerHeight_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_, roleLabel_, VLabel_, levelLabel_, signLabel_;
    QPointer<ui::View> scoreView_;
    QPointer<ui::Label> topic_, people_, fans_, cumulative_;
    QList<QPointer<ui::Label>> labelArr_;
    QList<QPointer<ui::ImageView>> dividersArr_;
};
