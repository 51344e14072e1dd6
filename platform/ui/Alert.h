#pragma once
// Alerts and action sheets with an index callback, shown over the key window.
//
//   auto* a = new ui::AlertView("提示", "确定删除吗？", "取消", {"确定"},
//                               [this](int index) { if (index == 1) remove(); });
//   a->show();
//
// Indexes: an alert's cancel button is 0 and the other buttons follow from 1; an
// action sheet counts its destructive button (0), then the others, then cancel
// (last). A button with an empty title is left out (and takes no index). Pressing
// a button calls the callback, then the alert goes away and deletes itself.
// An alert goes with the screen that raised it (ui::RaisedBy), without a callback.
// Tests: ui::AlertView::visibleAlerts(), title(), buttonTitles(),
// pressButton("确定") (or the screen-test helper).

#include "platform/ui/RaisedBy.h"
#include "platform/ui/View.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ui {

class Button;

class AlertBase : public View {
public:
    using Clicked = std::function<void(int index)>;

    QString title() const { return title_; }
    QString message() const { return message_; }
    // In index order.
    QStringList buttonTitles() const { return titles_; }
    int cancelButtonIndex() const { return cancelIndex_; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int numberOfButtons() const { return int(titles_.size()); }

    // Presses the button at `index` / with `title` (first match). False when none.
    bool pressButtonAtIndex(int index);
    bool pressButton(const QString& title);
    // The button a person would tap.
    Button* buttonAtIndex(int index) const;
    bool isShowing() const { return showing_; }

    // Every alert and sheet showing now, bottom to top.
    static QList<AlertBase*> visibleAlerts();
    static AlertBase* topAlert();
    ~AlertBase() override;

protected:
    AlertBase(const QString& title, const QString& message, Clicked clicked);
    void present(bool sheet);
    void build(bool sheet);

    QString title_;
    QString message_;
    QStringList titles_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;

private:
    friend void detail::closeAlertsRaisedWithin(const View* screen);
    void close();

    Clicked clicked_;
    QPointer<View> raiser_;
    quint64 act_ = 0;
    QList<Button*> buttons_;
    bool showing_ = false;
    bool sheet_ = false;
};

class AlertView : public AlertBase {
public:
    AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
              const QStringList& otherButtonTitles = {}, Clicked clicked = {});
    void show();
};

class ActionSheet : public AlertBase {
public:
    ActionSheet(const QString& title, const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
                const QStringList& otherButtonTitles = {}, Clicked clicked = {});
    // Slides up from the bottom of the key window (`view` only picks the window).
    void showInView(View* view = nullptr);
};

}  // namespace ui
