#pragma once
// The form for a new comment on an article, presented in its own stack. "评论" is
// enabled while there is text. Sending keeps the form open and busy until the reply:
// a stored comment closes it and posts "UIClickSendTextViewNotification" ("comment":
// the stored CommentModel); a refusal or a failure shows an error and keeps the text.

#include "common/VLTextView.h"
#include "features/news/CommentModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

Q_DECLARE_METATYPE(CommentModelPtr)

class CommentViewController : public ui::ViewController, public ui::TextViewDelegate {
public:
    static constexpr const char* kSendTextNotification = "UIClickSendTextViewNotification";

    CommentViewController();
    ~CommentViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& id) { id_ = id; }
    VLTextView* textView() const { return textView_; }
    ui::BarButtonItem* sendItem() const { return sendItem_.get(); }

    void cancel();
    void send();
    void textViewDidChange(ui::TextView*) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void updateSendItem();
    void replied(const QJsonValue& reply);
    void failed();

    QString id_;
    QPointer<VLTextView> textView_;
    ui::BarButtonItemPtr sendItem_;
    bool sending_ = false;
    pf::RequestOwner requests_;
};
