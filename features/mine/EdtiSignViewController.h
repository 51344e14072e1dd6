#pragma once
// The signature editor, presented in its own stack: "发布" is enabled while there is text
// and stays disabled while the change is being sent. An "ok" reply tells the delegate
// and closes; another reply says "编辑失败！" and closes; a failed request says so and
// keeps the editor open with the text.

#include "common/VLTextView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class EdtiSignViewController;

class EdtiSignViewControllerDelegate {
public:
    virtual ~EdtiSignViewControllerDelegate() = default;
    virtual void edtiSignViewControllerEdtiSignText(EdtiSignViewController* editor, const QString& text) = 0;
};

class EdtiSignViewController : public ui::ViewController, public ui::TextViewDelegate {
public:
    ~EdtiSignViewController() override;
    void setDelegate(ui::WeakDelegate<EdtiSignViewControllerDelegate> d) { delegate_ = std::move(d); }

    VLTextView* textView() const { return textView_; }
    ui::BarButtonItem* sendItem() const { return sendItem_.get(); }
    bool isSending() const { return sending_; }

    void send();
    void cancel();
    void textViewChange();
    void textViewDidChange(ui::TextView*) override { textViewChange(); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void replied(const QJsonValue& reply);
    void failed();

    ui::WeakDelegate<EdtiSignViewControllerDelegate> delegate_;
    QPointer<VLTextView> textView_;
    ui::BarButtonItemPtr sendItem_;
    bool sending_ = false;
    pf::RequestOwner manager_;
};
