#pragma once
// The personal data screen: the avatar and six rows of the signed-in user. A farmer
// changes the nickname in a bar riding the keyboard; the avatar goes from the photo
// picker to the object store, then its address to the service. Nickname and avatar
// changes tell the delegate, so the mine tab lays its header out again. Every submit
// waits for its reply before it can be sent again.

#include "common/AccountModel.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/MineModel.h"
#include "features/mine/SexTableController.h"
#include "platform/net/RequestOwner.h"
#include "platform/services/ObjectStoreUpload.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>

#include <memory>

class ChatViewsKit;

class GeRenDataViewDelegate {
public:
    virtual ~GeRenDataViewDelegate() = default;
    virtual void geRenDataViewRefreshInfo(ui::View* view, const MineModelPtr& model) = 0;
};

class GeRenDataViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public EdtiSignViewControllerDelegate,
                                public SexTableControllerDelegate {
public:
    static constexpr double kBarHeight = 44;

    // A changed name or portrait refreshes `kit`'s answer for the user.
    explicit GeRenDataViewController(std::shared_ptr<ChatViewsKit> kit);
    ~GeRenDataViewController() override;

    const MineModelPtr& mineM() const { return mineM_; }
    void setMineM(MineModelPtr m) { mineM_ = std::move(m); }
    void setDelegate(ui::WeakDelegate<GeRenDataViewDelegate> d) { delegate_ = std::move(d); }

    ui::TableView* tableView() const { return tableView_; }
    ui::View* buildToolbar() const { return buildToolbar_; }
    ui::TextField* textField() const { return textField_; }
    ui::Button* confirmBtn() const { return confirmBtn_; }
    bool isUploading() const { return uploading_; }

    // The phone as the "Tilmor号" row shows it: the characters after the third, up to
    // four of them, become "*".
    static QString maskedPhone(const QString& phone);
    // The object key of an avatar upload: user id, seconds, a random part; no slash.
    static QString avatarKey(const QString& uid, qint64 seconds, const QString& random);

    void clickConfirmButton();
    void textFieldEditingChange();
    void openPicture();
    // Uploads the picked photo and sets it as the avatar.
    void uploadPicture(const QImage& image);

    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 1 : 6; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int) override { return QStringLiteral(" "); }
    double heightForHeaderInSection(ui::TableView*, int) override { return 10; }
    double heightForFooterInSection(ui::TableView*, int) override { return 0; }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override
    {
        return ip.section == 0 ? 80 : 44;
    }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

    void edtiSignViewControllerEdtiSignText(EdtiSignViewController*, const QString& text) override;
    void sexTableControllerChooseSex(SexTableController*, const QString& sex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void setupEditName();
    void keyboardFrameWillChange(const ui::Rect& end, double duration);
    void hideEditBar();
    void updateConfirm();
    void avatarFailed();
    void sendAvatar(const QString& address);
    // The stored account and the chat take the user's new name or picture at once.
    void ownProfileChanged(const QString& name, const QString& image);

    MineModelPtr mineM_;
    std::shared_ptr<AccountModel> account_;
    ui::WeakDelegate<GeRenDataViewDelegate> delegate_;
    QPointer<ui::TableView> tableView_;
    QPointer<ui::View> buildToolbar_;
    QPointer<ui::TextField> textField_;
    QPointer<ui::Button> confirmBtn_;
    bool renaming_ = false;
    bool uploading_ = false;
    pf::RequestOwner manager_;
    std::unique_ptr<pf::ObjectStoreUploadManager> upload_;
};
