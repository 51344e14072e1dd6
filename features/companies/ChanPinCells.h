/*
 * Declares the rows of a company's product groups: a table cell that stacks a KindsView strip over
 * a collection view and hands each product model to a ChanPinCollectionViewCell. The table cell
 * and the strip each take a group model through setQiYeChanPinM. Every child widget is held by
 * QPointer, so one that has been destroyed reads as null.
 */
#pragma once
// The rows of a company's product groups: a grey strip with the group's name, count
// and "查看更多>>" over a horizontally paged grid of its products.

#include "features/companies/ChanPinModels.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

// One product: its picture with the name under it.
class ChanPinCollectionViewCell : public ui::CollectionViewCell {
public:
    explicit ChanPinCollectionViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    const QiYeChanPinListModelPtr& listM() const { return listM_; }
    void setListM(QiYeChanPinListModelPtr m);
    ui::ImageView* bgImage() const { return bgImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    void layoutSubviews() override;

private:
    QiYeChanPinListModelPtr listM_;
    QPointer<ui::ImageView> bgImage_;
    QPointer<ui::Label> nameLabel_;
};

// The strip: "  <name>", "<num>种", "查看更多>>" in three equal columns.
class KindsView : public ui::View {
public:
    // Fixed strip height in points; ChanPinViewController adds it to the group's cellHeight to get
    // each table row's height.
    static constexpr double kHeight = 35;
    explicit KindsView(QWidget* parent = nullptr);
    const QiYeChanPinModelPtr& QiYeChanPinM() const { return model_; }
    void setQiYeChanPinM(QiYeChanPinModelPtr m);
    ui::Label* kindLab() const { return kindLab_; }
    ui::Label* countLab() const { return countLab_; }
    ui::Button* moreBtn() const { return moreBtn_; }
    void layoutSubviews() override;

private:
    void clickMoreButton();
    QiYeChanPinModelPtr model_;
    QPointer<ui::Label> kindLab_;
    QPointer<ui::Label> countLab_;
    QPointer<ui::Button> moreBtn_;
};

// The cell also implements the collection data-source and flow-layout interfaces, so the grid's
// item count, item cells and taps are answered by the row cell itself and not by the table's
// controller.
class ChanPinCell : public ui::TableViewCell,
                    public ui::CollectionViewDataSource,
                    public ui::CollectionViewDelegateFlowLayout {
public:
    explicit ChanPinCell(const QString& reuseIdentifier = QStringLiteral("ChanPinCell"), QWidget* parent = nullptr);
    const QiYeChanPinModelPtr& QiYeChanPinM() const { return model_; }
    void setQiYeChanPinM(QiYeChanPinModelPtr m);
    KindsView* topView() const { return topView_; }
    ui::CollectionView* collection() const { return collection_; }

    void layoutSubviews() override;
    int numberOfItemsInSection(ui::CollectionView*, int) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

private:
    QiYeChanPinModelPtr model_;
    QPointer<KindsView> topView_;
    QPointer<ui::CollectionView> collection_;
};
