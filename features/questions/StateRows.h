#pragma once
// The rows of a list of question items that hosts other than the question feeds show:
// their frame models, their StateCells, heights, and the question a row opens.

#include "features/questions/StateCell.h"
#include "features/questions/StateFrameModel.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QJsonArray>

#include <vector>

class StateRows {
public:
    // Which of the item's fields holds the question id the row opens.
    enum class QuestionKey { QuestionId, Qid };
    explicit StateRows(QuestionKey key) : key_(key) { }

    const std::vector<StateFrameModelPtr>& frames() const { return frames_; }
    int count() const { return int(frames_.size()); }
    // The reply's items as rows, in order (non-objects skipped); append skips the
    // questions already shown.
    void replace(const QJsonArray& items);
    void append(const QJsonArray& items);

    static void registerCell(ui::TableView* table);
    // A dequeued StateCell showing row `ip`; its tag button goes to `delegate`.
    ui::TableViewCell* cell(ui::TableView* table, const ui::IndexPath& ip,
                            ui::WeakDelegate<StateCellDelegate> delegate = {}) const;
    double height(const ui::IndexPath& ip) const;
    // Pushes the question detail of row `ip` on `host`'s stack.
    void openQuestion(ui::ViewController* host, const ui::IndexPath& ip) const;

private:
    bool valid(const ui::IndexPath& ip) const { return ip.row >= 0 && ip.row < count(); }

    QuestionKey key_;
    std::vector<StateFrameModelPtr> frames_;
};
