#pragma once
// The company page's bottom bar: chat ("在线客户"), phone ("拨打电话") and the follow
// button whose title mirrors the last record given. Taps go to the delegate with the
// bar's record.

#include "features/companies/QiYeZhuYeModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class BottomView;

// Picture above title: the picture 30% wide and half as high, the title below it.
class bottomButton : public ui::Button {
public:
    explicit bottomButton(QWidget* parent = nullptr);
    void layoutSubviews() override;
};

class BottomViewDelegate {
public:
    virtual ~BottomViewDelegate() = default;
    virtual void botomView(BottomView* bar, ui::Button* telButton, const QiYeZhuYeModelPtr& model) = 0;
    virtual void bottomViewClickAttentionButton(BottomView* bar, ui::Button* button,
                                                const QiYeZhuYeModelPtr& model) = 0;
    virtual void bottomViewClickMessageButton(BottomView* bar, ui::Button* button, const QiYeZhuYeModelPtr& model) = 0;
};

class BottomView : public ui::View {
public:
    static constexpr double kHeight = 44;

    explicit BottomView(const ui::Rect& frame, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<BottomViewDelegate> d) { delegate_ = std::move(d); }
    const QiYeZhuYeModelPtr& qiYeZhuYeM() const { return model_; }
    // Keeps the record; the follow title follows its `isfocus`.
    void setQiYeZhuYeM(QiYeZhuYeModelPtr model);

    bottomButton* messageBtn() const { return messageBtn_; }
    bottomButton* phoneBtn() const { return phoneBtn_; }
    ui::Button* attentionBtn() const { return attentionBtn_; }
    ui::ImageView* line() const { return line_; }

    void layoutSubviews() override;

private:
    void clickMessageButton();
    void clickPhoneButton();
    void clickAttentionButton();

    ui::WeakDelegate<BottomViewDelegate> delegate_;
    QiYeZhuYeModelPtr model_;
    QPointer<bottomButton> messageBtn_;
    QPointer<bottomButton> phoneBtn_;
    QPointer<ui::Button> attentionBtn_;
    QPointer<ui::ImageView> line_;
};
