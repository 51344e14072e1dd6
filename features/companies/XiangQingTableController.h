#pragma once
// The "详情" page of the product home page: one row per attribute, "name:" in 17 points
// with its text wrapped beside it. Loaded once and again on each pull-down.

#include "features/questions/PagedTableController.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

// One attribute ("title", "content"; the text may be absent).
class ZhuYeXiangQingModel {
public:
    QString title;
    QString content;
    bool hasContent = false;
    static std::shared_ptr<ZhuYeXiangQingModel> fromJson(const QJsonObject& o);
};
using ZhuYeXiangQingModelPtr = std::shared_ptr<ZhuYeXiangQingModel>;

// The row's frames for a screen `screenWidth` wide, measured once when first asked:
// thousands of rows cost their measuring only as they come near the screen.
class ZhuYeXiangQingFrameModel {
public:
    const ZhuYeXiangQingModelPtr& zhuYeXiangQingM() const { return model_; }
    void setZhuYeXiangQingM(ZhuYeXiangQingModelPtr m, double screenWidth);
    ui::Rect nameLabelF() const { return measured().nameF; }
    ui::Rect detailLabelF() const { return measured().detailF; }
    double cellHeight() const { return measured().height; }

private:
    struct Frames {
        ui::Rect nameF;
        ui::Rect detailF;
        double height = 0;
    };
    const Frames& measured() const;
    ZhuYeXiangQingModelPtr model_;
    double screenWidth_ = 0;
    mutable std::optional<Frames> frames_;
};
using ZhuYeXiangQingFrameModelPtr = std::shared_ptr<ZhuYeXiangQingFrameModel>;

class ZhuYeXiangQingCell : public ui::TableViewCell {
public:
    explicit ZhuYeXiangQingCell(const QString& reuseIdentifier = QStringLiteral("ZhuYeXiangQingCell"),
                                QWidget* parent = nullptr);
    void setZhuYeXiangQingFrameM(ZhuYeXiangQingFrameModelPtr frame);
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* detailLabel() const { return detailLabel_; }

private:
    ZhuYeXiangQingFrameModelPtr frame_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> detailLabel_;
};

class XiangQingTableController : public PagedTableController {
public:
    static constexpr double kEstimatedRowHeight = 41;  // one line of 17 points

    ~XiangQingTableController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const std::vector<ZhuYeXiangQingFrameModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QString id_;
    std::vector<ZhuYeXiangQingFrameModelPtr> dataArray_;
};
