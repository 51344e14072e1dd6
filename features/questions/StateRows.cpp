/*
 * Holds a list's frame models and answers the table's calls from them: cell, height and tap.
 * replace swaps the whole list, and append adds new items matched by key against those already
 * held. key_ chooses between qid and question_id, both here and when opening the detail screen.
 */
#include "features/questions/StateRows.h"

#include "common/Paging.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/NavigationController.h"

void StateRows::replace(const QJsonArray& items)
{
    frames_ = StateFrameModel::framesFor(StateModel::listFromJson(items));
}

void StateRows::append(const QJsonArray& items)
{
    auto frames = StateFrameModel::framesFor(StateModel::listFromJson(items));
    // Rows are matched by this key, and a row without an item keys as an empty string.
    appendUnseen(frames_, frames, [this](const StateFrameModelPtr& f) {
        const auto& m = f->stateM();
        return !m ? QString() : key_ == QuestionKey::Qid ? m->qid : m->question_id;
    });
}

void StateRows::registerCell(ui::TableView* table)
{
    table->registerClass<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier));
    // The estimate lets the table skip laying out rows until they come near.
    table->setEstimatedRowHeight(StateCell::kEstimatedHeight);  // rows laid out as they come near
}

ui::TableViewCell* StateRows::cell(ui::TableView* table, const ui::IndexPath& ip,
                                   ui::WeakDelegate<StateCellDelegate> delegate) const
{
    auto* c = table->dequeueReusableCell<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier), ip);
    // A cell for an index outside the list comes back unfilled.
    if (!c || !valid(ip))
        return c;
    c->setStateFrameM(frames_[ip.row]);
    c->setDelegate(std::move(delegate));
    return c;
}

// The first height asked for a row lays that row out; an invalid index gives 0.
double StateRows::height(const ui::IndexPath& ip) const { return valid(ip) ? frames_[ip.row]->cellHeight() : 0; }

void StateRows::openQuestion(ui::ViewController* host, const ui::IndexPath& ip) const
{
    // Nothing opens without a navigation controller, or for a row with no item.
    if (!valid(ip) || !host->navigationController() || !frames_[ip.row]->stateM())
        return;
    const StateModel& item = *frames_[ip.row]->stateM();
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id(key_ == QuestionKey::Qid ? item.qid : item.question_id);
    host->navigationController()->pushViewController(detail, true);
}
