/*
 * Loads one item's detail rows, each a title and content pair, by cid through a refresh-only
 * pager, and shows each as "title:" beside a wrapping content label. Each row's frame model
 * measures its label frames and height once, lazily, against the screen width taken when the reply
 * arrived. The table asks for heights through that model and the cell places its labels with the
 * same frames. Each reply replaces all rows.
 */
#include "features/companies/XiangQingTableController.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Window.h"

namespace {
const QString kZhuYeXiangQingCellId = QStringLiteral("ZhuYeXiangQingCell");
// One font serves both measuring and drawing, so measured frames match what the labels render.
const ui::Font kFont = ui::Font::systemFont(17);
}  // namespace

std::shared_ptr<ZhuYeXiangQingModel> ZhuYeXiangQingModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<ZhuYeXiangQingModel>();
    m->title = pf::json::string(o, QStringLiteral("title"));
    const QJsonValue content = o.value(QStringLiteral("content"));
    // A missing or null content counts as no content; the row height then follows the title's
    // height.
    m->hasContent = !content.isUndefined() && !content.isNull();
    m->content = pf::json::toString(content);
    return m;
}

void ZhuYeXiangQingFrameModel::setZhuYeXiangQingM(ZhuYeXiangQingModelPtr m, double screenWidth)
{
    model_ = std::move(m);
    screenWidth_ = screenWidth;
    // Clearing the cache makes the next measured() call measure again with the new model and
    // width.
    frames_.reset();
}

const ZhuYeXiangQingFrameModel::Frames& ZhuYeXiangQingFrameModel::measured() const
{
    if (frames_)
        return *frames_;
    // A null model leaves an empty frame set in the cache.
    frames_.emplace();
    if (!model_)
        return *frames_;
    const ui::Size name = StringExtension::sizeWithFont(QStringLiteral("%1:").arg(model_->title), kFont);
    frames_->nameF = ui::Rect(10, 10, name.width, name.height);
    // The content starts 20 points right of the title; e.g. a title 40 wide gives nameF from 10 to
    // 50 and textX 70.
    const double textX = frames_->nameF.maxX() + 20;
    // The content wraps within the screen width minus textX minus a 10-point margin; e.g. 375
    // minus 70 minus 10 is 295.
    const ui::Size text = StringExtension::sizeWithFont(model_->content, kFont, screenWidth_ - textX - 10);
    frames_->detailF = ui::Rect(textX, 10, text.width, text.height);
    // Adds 10 points above and below; e.g. content measured 60 high gives a row of 80.
    frames_->height = (model_->hasContent ? text.height : name.height) + 20;
    return *frames_;
}

ZhuYeXiangQingCell::ZhuYeXiangQingCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto* name = new ui::Label();
    name->setFont(kFont);
    contentView()->addSubview(name);
    nameLabel_ = name;
    auto* detail = new ui::Label();
    detail->setFont(kFont);
    // Zero lines lets the content wrap to as many lines as it measured.
    detail->setNumberOfLines(0);
    contentView()->addSubview(detail);
    detailLabel_ = detail;
}

void ZhuYeXiangQingCell::setZhuYeXiangQingFrameM(ZhuYeXiangQingFrameModelPtr frame)
{
    frame_ = std::move(frame);
    // A null frame model clears both labels' text and frames.
    const ZhuYeXiangQingModel* m = frame_ ? frame_->zhuYeXiangQingM().get() : nullptr;
    nameLabel_->setText(m ? QStringLiteral("%1:").arg(m->title) : QString());
    nameLabel_->setFrame(frame_ ? frame_->nameLabelF() : ui::Rect());
    detailLabel_->setText(m ? m->content : QString());
    detailLabel_->setFrame(frame_ ? frame_->detailLabelF() : ui::Rect());
}

XiangQingTableController::~XiangQingTableController() = default;

void XiangQingTableController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->registerClass(kZhuYeXiangQingCellId,
                         [](const QString& id) -> ui::TableViewCell* { return new ZhuYeXiangQingCell(id); });
    table->setTableFooterView(new ui::View());
    table->setEstimatedRowHeight(kEstimatedRowHeight);  // rows measured as they come near

    ListPager::Options o;
    // The pager only refreshes; the whole list comes in one reply.
    o.refreshOnly = true;
    pager_ = std::make_unique<ListPager>(table, o);
    // Both arguments are ignored; every request posts the same cid.
    pager_->setRequest([this](const QString&, bool) {
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("seedDetailjk")),
                                 QJsonObject{{QStringLiteral("cid"), id_}});
    });
    pager_->setApply([this](const QJsonObject& reply, bool) {
        // Rows are measured against the screen width at the time the reply arrives.
        const double W = ui::Window::mainScreenBounds().width;
        std::vector<ZhuYeXiangQingFrameModelPtr> rows;
        for (const QJsonValue& v : reply.value(QStringLiteral("list")).toArray()) {
            // Entries that are not objects are skipped, so row count can be lower than the list's
            // length.
            if (!v.isObject())
                continue;
            auto frame = std::make_shared<ZhuYeXiangQingFrameModel>();
            frame->setZhuYeXiangQingM(ZhuYeXiangQingModel::fromJson(v.toObject()), W);
            rows.push_back(std::move(frame));
        }
        dataArray_ = std::move(rows);
        tableView()->reloadData();
        // The returned row count goes back to the pager.
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* XiangQingTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ZhuYeXiangQingCell>(kZhuYeXiangQingCellId, ip);
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setZhuYeXiangQingFrameM(dataArray_[size_t(ip.row)]);
    return cell;
}

double XiangQingTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // A row outside the array gets height 0.
    return ip.row >= 0 && ip.row < int(dataArray_.size()) ? dataArray_[size_t(ip.row)]->cellHeight() : 0;
}
