#pragma once
// A question as a white card on the list's grey, 10 points below the row above: its
// picture, two lines of title and "N人关注,M人回答"; the time label is the subclass's to
// place. The followed questions and a user's own questions show it.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class TaDeTiWenModel;

// The cards' parts, shared with the answers' cards.
namespace questioncard {
ui::Label* addLabel(ui::View* card, double size, const ui::Color& color);
ui::ImageView* addPicture(ui::View* card);
// The question's picture by its address; the placeholder when it has none.
void loadPicture(ui::ImageView* view, const QString& address);
}  // namespace questioncard

class QuestionCardCell : public ui::TableViewCell {
public:
    QuestionCardCell(const QString& reuseIdentifier, QWidget* parent);
    void layoutSubviews() override;

protected:
    // Every text and the picture from `q` (none: empty).
    void showQuestion(const TaDeTiWenModel* q);
    // The card's left edge of the texts right of the picture, once laid out.
    double textX() const;

    QPointer<ui::View> card_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> title_, counts_, time_;
};
