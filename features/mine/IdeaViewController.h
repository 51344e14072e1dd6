#pragma once
// The feedback form, presented in its own stack: "提交" is enabled while there is text
// and stays disabled while the text is being sent. "ok" says "提交成功！" and closes;
// anything else says "提交失败！" and keeps the text.

#include "common/VLTextView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class IdeaViewController : public ui::ViewController, public ui::TextViewDelegate {
public:
    ~IdeaViewController() override;

    VLTextView* textView() const { return textView_; }
    ui::BarButtonItem* sendItem() const { return sendItem_.get(); }
    bool isSending() const { return sending_; }

    void send();
    void cancel();
    void textViewDidChange(ui::TextView*) override { updateSend(); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void updateSend();
    void failed();

    QPointer<VLTextView> textView_;
    ui::BarButtonItemPtr sendItem_;
    bool sending_ = false;
    pf::RequestOwner manager_;
};
