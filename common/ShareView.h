#pragma once
// The row of share tiles (WeChat friend, moments, QQ friend) under a question or an
// article. It only tells its delegate which tile was tapped; the owner shares.

#include "common/VLButton.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QList>
#include <QString>

class ShareView;

class ShareViewDelegate {
public:
    virtual ~ShareViewDelegate() = default;
    // One operation for all three tiles, whatever its name says.
    virtual void shareView(ShareView* panel, VLButton* button) = 0;  // shareView:clickWeiXinShareButton:
};

class ShareView : public ui::View {
public:
    explicit ShareView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<ShareViewDelegate> d) { delegate_ = std::move(d); }
    ui::WeakDelegate<ShareViewDelegate> delegate() const { return delegate_; }

    QList<VLButton*> buttons() const { return buttons_; }
    void clickShareButton(VLButton* button);

    void layoutSubviews() override;

    // The share service's platform for a tile title: "微信好友" 1, "朋友圈" 2, "QQ好友" 4,
    // anything else 0. Both owners of the panel map taps this way.
    static int platformForTitle(const QString& title);

private:
    QList<VLButton*> buttons_;
    ui::WeakDelegate<ShareViewDelegate> delegate_;
};
