#pragma once
// The mine tab: the orange header over a menu of the user's own screens, ending with
// the logout button. The profile is loaded when the view loads; a failed load says
// "获取失败", shows the menu and the logout still, and is tried again each time the tab
// appears, until one succeeds.

#include "common/AccountModel.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/MineModel.h"
#include "features/mine/MineNavigationView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class ChatViewsKit;

class WoDeViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public MineNavigationViewDelegate,
                           public GeRenDataViewDelegate,
                           public EdtiSignViewControllerDelegate {
public:
    // Hands `kit` to the personal data, the settings and the logout.
    explicit WoDeViewController(std::shared_ptr<ChatViewsKit> kit);
    ~WoDeViewController() override;

    ui::TableView* tableView() const { return tableView_; }
    MineNavigationView* navView() const { return navView_; }
    const MineModelPtr& mineM() const { return mineM_; }
    bool isLoading() const { return loading_; }
    // The logout button of the table's footer (null until the profile is shown).
    ui::Button* exitButton() const { return exitButton_; }

    void setupNav();
    void loadInfo();
    void setupTableView();
    void placeTableView();
    void creatExitView();
    void exitCurrentAccount();

    // Table.
    int numberOfSectionsInTableView(ui::TableView*) override { return 4; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section < 3 ? 2 : 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int) override { return QStringLiteral(" "); }
    double heightForHeaderInSection(ui::TableView*, int) override { return 10; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

    // Header.
    void mineNavgationViewClickSettingButton(MineNavigationView*, ui::Button*) override;
    void mineNavgationViewClickEditSignButton(MineNavigationView*, ui::Button*) override;
    void mineNavgationViewClickTopicButton(MineNavigationView*, ui::Button*) override;
    void mineNavgationViewClickPeopleButton(MineNavigationView*, ui::Button*) override;
    void mineNavgationViewClickFansButton(MineNavigationView*, ui::Button*) override;
    void mineNavgationViewClickCumulativeButton(MineNavigationView*, ui::Button*) override;

    // Editors.
    void edtiSignViewControllerEdtiSignText(EdtiSignViewController*, const QString& text) override;
    void geRenDataViewRefreshInfo(ui::View*, const MineModelPtr& model) override;

    // The menu row's title and picture for the model's role.
    struct Row {
        QString image;
        QString title;
    };
    static Row menuRow(const ui::IndexPath& ip, bool merchant);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void showInfo(const QJsonValue& reply);
    void push(ui::ViewControllerPtr vc);

    QPointer<ui::TableView> tableView_;
    QPointer<MineNavigationView> navView_;
    QPointer<ui::Button> exitButton_;
    MineModelPtr mineM_;
    std::shared_ptr<AccountModel> account_;
    bool loading_ = false;
    pf::RequestOwner manager_;
};
