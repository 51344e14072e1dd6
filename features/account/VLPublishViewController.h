#pragma once
// Right after sign-up: the tags a new user can follow, a grid tapped on and off.
// "完成" subscribes the chosen tags and opens the app on a new tab shell.

#include "common/AccountModel.h"
#include "features/account/AccountFormViews.h"
#include "features/account/PublishFlagModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class PublishFlagCell;

class VLPublishViewController : public ui::ViewController,
                                public ui::CollectionViewDataSource,
                                public ui::CollectionViewDelegate {
public:
    // The screen's requests, cancelled when it goes.
    pf::RequestOwner& requests() { return requests_; }
    ui::CollectionView* collectionView() const { return collectionView_; }
    const std::vector<PublishFlagModelPtr>& dataArray() const { return dataArray_; }
    // One {"checked": "YES" | "NO"} per offered tag, at the same index.
    const std::vector<QVariantMap>& checkedArray() const { return checkedArray_; }
    const std::vector<PublishFlagModelPtr>& chooseArray() const { return chooseArray_; }
    std::shared_ptr<AccountModel> account() const { return account_; }

    void setupNav();
    void creatCollectionView();
    void loadData();
    void initDataSource();
    void cellChecked(PublishFlagCell* cell, int row, bool isSelected);
    void finish();

    int numberOfItemsInSection(ui::CollectionView*, int section) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::CollectionView> collectionView_;
    pf::RequestOwner requests_{accountform::kRequestDeadlineMs};
    std::vector<PublishFlagModelPtr> dataArray_;
    std::vector<QVariantMap> checkedArray_;
    std::vector<PublishFlagModelPtr> chooseArray_;
    std::shared_ptr<AccountModel> account_;
};
