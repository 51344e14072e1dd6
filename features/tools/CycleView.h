#pragma once
// The picture pager of a disease or pest page: a paged strip that wraps around from the
// last picture to the first and back, with a counter ("2/5") in a grey band along its
// bottom. Of the pictures only three views exist: the previous, the current (the middle
// page) and the next; a finished swipe shifts the current picture and centres the strip
// again. Two pictures wrap the same way (the other picture on both sides); one does not
// scroll; none shows the placeholder and no counter.

#include "platform/ui/ScrollView.h"

#include <QPointer>
#include <QStringList>

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class CycleView : public ui::View, public ui::ScrollViewDelegate {
public:
    static constexpr double kCounterHeight = 25;

    explicit CycleView(const ui::Rect& frame, QWidget* parent = nullptr);

    // The addresses, separated (and usually ended) by commas. Keeps the picture shown
    // when the new list still has it, else starts from the first.
    const QString& imageString() const { return imageString_; }
    void setImageString(const QString& text);

    const QStringList& imageArray() const { return imageArray_; }
    int currentPage() const { return currentPage_; }
    // The addresses on the pages, left to right.
    const QStringList& displayViewArr() const { return displayViewArr_; }
    QList<ui::ImageView*> pageViews() const;
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::Label* label() const { return label_; }

    // Kept for callers: the pager does not advance by itself.
    void start() { }
    void stop() { }

    void scrollViewDidScroll(ui::ScrollView* sv) override;

private:
    void loadData();
    void reloadData();

    QString imageString_;
    QStringList imageArray_;
    int currentPage_ = 0;
    QStringList displayViewArr_;
    ui::ScrollView* scrollView_;
    ui::Label* label_;
    bool reloading_ = false;
};
