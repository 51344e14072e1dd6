/*
 * Declares the picture model, its grid cell and the page that serves as both data source and
 * delegate of its grid. ListPager is only forward-declared here, so the page holds it through
 * unique_ptr. Its destructor is defined in the source file, which includes the pager's header.
 */
#pragma once
// The "图集" page of the product home page: the product's pictures three to a row with
// their captions; a tap presents the picture full screen.

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <vector>

class ListPager;

// One picture: caption, thumbnail, full-size picture and its description.
class ZhuYeTuJiModel {
public:
    QString title;
    // The thumbnail address shown in the grid cell; imageraw is the full-size one handed to the
    // detail page.
    QString image;
    QString imageraw;
    QString detail;
    static std::shared_ptr<ZhuYeTuJiModel> fromJson(const QJsonObject& o);
};
using ZhuYeTuJiModelPtr = std::shared_ptr<ZhuYeTuJiModel>;

class TuJiCollectionViewCell : public ui::CollectionViewCell {
public:
    explicit TuJiCollectionViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    // May be null. Setting null clears both the picture and the caption.
    const ZhuYeTuJiModelPtr& tuJiM() const { return model_; }
    void setTuJiM(ZhuYeTuJiModelPtr m);
    ui::ImageView* bgImage() const { return bgImage_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    void layoutSubviews() override;

private:
    ZhuYeTuJiModelPtr model_;
    QPointer<ui::ImageView> bgImage_;
    QPointer<ui::Label> titleLabel_;
};

class TuJiViewController : public ui::ViewController,
                           public ui::CollectionViewDataSource,
                           public ui::CollectionViewDelegate {
public:
    TuJiViewController();
    ~TuJiViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    ui::CollectionView* collectionView() const { return collectionView_; }
    const std::vector<ZhuYeTuJiModelPtr>& dataArray() const { return dataArray_; }
    ListPager* pager() const { return pager_.get(); }
    // Null until viewDidLoad creates the pager.
    ui::Label* promptLabel() const;

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(dataArray_.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QString id_;
    QPointer<ui::CollectionView> collectionView_;
    // Replaced whole on each refresh, not appended to.
    std::vector<ZhuYeTuJiModelPtr> dataArray_;
    std::unique_ptr<ListPager> pager_;
};
