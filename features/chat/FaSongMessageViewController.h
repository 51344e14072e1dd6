#pragma once
// The friend request form ("添加好友"): a verification text (a sentence with the user's
// own name when left empty) sent to the user asked. After a send it goes back and
// leaves the navigation bar as the screen below had it.

#include "common/VLTextView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>

class FaSongMessageViewController : public ui::ViewController {
public:
    FaSongMessageViewController();
    ~FaSongMessageViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const QString& uname() const { return uname_; }
    void setUname(const QString& v) { uname_ = v; }
    VLTextView* textView() const { return text_; }

    void sendAddFriendRequest();
    // Runs once the request was taken ("ok"), before the form goes back, so the screen
    // that opened it stops offering a second one.
    void setOnSent(std::function<void()> f) { onSent_ = std::move(f); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    QString id_, uname_, uid_, name_;
    bool barHiddenBelow_ = false;
    QPointer<VLTextView> text_;
    std::function<void()> onSent_;
    pf::RequestOwner requests_;
};
