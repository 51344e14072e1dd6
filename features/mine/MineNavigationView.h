#pragma once
// The mine tab's orange header: settings button, avatar, name, role, level, points
// button, signature with its edit button and the strip of four counts. Without a model
// (setMineM(nullptr)) only the settings button; it tells its delegate of the taps.

#include "common/GrowingHeight.h"
#include "features/mine/MineModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QList>
#include <QPointer>

class MineNavigationView;

class MineNavigationViewDelegate {
public:
    virtual ~MineNavigationViewDelegate() = default;
    virtual void mineNavgationViewClickSettingButton(MineNavigationView*, ui::Button*) { }
    virtual void mineNavgationViewClickEditSignButton(MineNavigationView*, ui::Button*) { }
    virtual void mineNavgationViewClickTopicButton(MineNavigationView*, ui::Button*) { }
    virtual void mineNavgationViewClickPeopleButton(MineNavigationView*, ui::Button*) { }
    virtual void mineNavgationViewClickFansButton(MineNavigationView*, ui::Button*) { }
    virtual void mineNavgationViewClickCumulativeButton(MineNavigationView*, ui::Button*) { }
};

class MineNavigationView : public ui::View {
public:
    static constexpr const char* kNoSign = "主人还没有留下签名哦!";

    explicit MineNavigationView(QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<MineNavigationViewDelegate> d) { delegate_ = std::move(d); }
    const MineModelPtr& mineM() const { return mineM_; }
    // Stores the model, then lays out and fills every element from it; the header grows
    // taller than its frame when a long name needs the room.
    void setMineM(MineModelPtr m);

    ui::Button* setBtn() const { return setBtn_; }
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* roleLabel() const { return roleLabel_; }
    ui::Label* vLabel() const { return vLabel_; }
    ui::Label* levelLabel() const { return levelLabel_; }
    ui::Button* getPonitBtn() const { return getPonitBtn_; }
    ui::Label* signLabel() const { return signLabel_; }
    ui::Button* editBtn() const { return editBtn_; }
    ui::View* scoreView() const { return scoreView_; }
    const QList<ui::Button*>& buttonArr() const { return buttonArr_; }
    const QList<ui::ImageView*>& dividersArr() const { return dividersArr_; }

    void layoutSubviews() override;

private:
    void build();
    void clearElements();
    ui::Button* countButton(const QString& text, void (MineNavigationView::*action)());
    void settingButton();
    void edtiSignLabelText();
    void clickPointsButton();
    void clickTopicButton();
    void clickPeopleButton();
    void clickFansButton();
    void clickCumulativeButton();

    ui::WeakDelegate<MineNavigationViewDelegate> delegate_;
    MineModelPtr mineM_;
    GrowingHeight headerHeight_;
    QPointer<ui::Button> setBtn_, getPonitBtn_, editBtn_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_, roleLabel_, vLabel_, levelLabel_, signLabel_;
    QPointer<ui::View> scoreView_;
    QList<ui::Button*> buttonArr_;
    QList<ui::ImageView*> dividersArr_;
};
