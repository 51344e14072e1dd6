#pragma once
// A matched contact's row: round avatar, name, detail, and the state button that
// invites, adds or says the contact is a friend already.

#include "features/chat/MobilePeopleModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <functional>

class MobilePeopleCell : public ui::TableViewCell {
public:
    static constexpr double kHeight = 50;
    MobilePeopleCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    void setMobilePeopleM(std::shared_ptr<MobilePeopleModel> m);
    std::shared_ptr<MobilePeopleModel> mobilePeopleM() const { return model_; }
    // "添加" asks its screen to open the request form for the contact.
    void setOnAdd(std::function<void(const MobilePeopleModel&)> f) { onAdd_ = std::move(f); }
    // The button's tap, decided by its title.
    void inviteButton();

    ui::ImageView* icon() const { return icon_; }
    ui::Label* nameLabel() const { return name_; }
    ui::Label* detailLabel() const { return detail_; }
    ui::Button* inviteButtonView() const { return button_; }
    void layoutSubviews() override;

private:
    void showState();

    ui::ImageView* icon_;
    ui::Label* name_;
    ui::Label* detail_;
    ui::Button* button_;
    std::shared_ptr<MobilePeopleModel> model_;
    std::function<void(const MobilePeopleModel&)> onAdd_;
    pf::RequestOwner requests_;
};
