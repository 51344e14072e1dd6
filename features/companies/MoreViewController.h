/*
 * Declares the product grid controller, which is its own collection data source and delegate.
 * dataArray_ is the one list read by both the item count and the pager's apply step. gid must be
 * set for requests to name a group.
 */
#pragma once
// Every product of one group, "查看所有": 21 a page by the reply's "lid", three to a
// row. A product opens its home page or, without one, its picture page.

#include "features/companies/ChanPinModels.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

class ListPager;

class MoreViewController : public ui::ViewController,
                           public ui::CollectionViewDataSource,
                           public ui::CollectionViewDelegate {
public:
    // Sent as the "limit" of each page request.
    static constexpr int kPageSize = 21;

    MoreViewController();
    ~MoreViewController() override;

    const QString& gid() const { return gid_; }
    void setGid(const QString& v) { gid_ = v; }

    QUrl pageURL(const QString& cursor) const;
    ui::CollectionView* collectionView() const { return collectionView_; }
    const std::vector<QiYeChanPinListModelPtr>& dataArray() const { return dataArray_; }
    ListPager* pager() const { return pager_.get(); }

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(dataArray_.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QString gid_;
    QPointer<ui::CollectionView> collectionView_;
    std::vector<QiYeChanPinListModelPtr> dataArray_;
    // ListPager is only forward-declared here, which is why the destructor is declared in this
    // header and defaulted in the .cpp, where the type is complete.
    std::unique_ptr<ListPager> pager_;
};
