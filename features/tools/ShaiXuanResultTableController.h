#pragma once
// The varieties that match the finder's choice ("筛选结果"), 15 a page on the reply's
// "id"; a row opens the variety's product page.

#include "common/Paging.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class ShaiXuanResultModel {
public:
    QString bid;  // the variety's product id
    QString bname;
    QString bimage;  // picture address

    void setKeyValues(const QJsonObject& o);
};
using ShaiXuanResultModelPtr = std::shared_ptr<ShaiXuanResultModel>;

class ShaiXuanResultCell : public ui::TableViewCell {
public:
    ShaiXuanResultCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    const ShaiXuanResultModelPtr& ShaiXuanResultM() const { return model_; }
    void setShaiXuanResultM(ShaiXuanResultModelPtr m);
    ui::ImageView* imageV() const { return imageV_; }
    ui::Label* label() const { return label_; }
    void layoutSubviews() override;

private:
    ShaiXuanResultModelPtr model_;
    QPointer<ui::ImageView> imageV_;
    QPointer<ui::Label> label_;
};

class ShaiXuanResultTableController : public ui::TableViewController {
public:
    static constexpr int kPageSize = 15;

    // The finder's last count body; none: the crop (and the finder's city) alone.
    const std::optional<QJsonObject>& paramDict() const { return paramDict_; }
    void setParamDict(std::optional<QJsonObject> body) { paramDict_ = std::move(body); }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // The finder's city for the crop-only body; empty: none sent.
    void setCity(const QString& city) { city_ = city; }
    const std::vector<ShaiXuanResultModelPtr>& resultArray() const { return resultArray_; }
    ListPager* pager() const { return pager_.get(); }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(resultArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 60; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QJsonObject body();
    int apply(const QJsonObject& reply, bool firstPage);

    std::optional<QJsonObject> paramDict_;
    QString name_;
    QString city_;
    std::vector<ShaiXuanResultModelPtr> resultArray_;
    std::unique_ptr<ListPager> pager_;
};
