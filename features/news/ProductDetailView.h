#pragma once
// The orange header of a tag page: the tag's round picture, its follower, news and
// question counts, and the subscribe button, whose taps go to the delegate. Until the
// topic arrives it is an empty band; setDingYueTopicM() places everything.

#include "features/news/TopicRecords.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class ProductDetailViewDelegate {
public:
    virtual ~ProductDetailViewDelegate() = default;
    virtual void productDetailViewClickButton(ui::Button* button) = 0;
};

class ProductDetailView : public ui::View {
public:
    explicit ProductDetailView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<ProductDetailViewDelegate> d) { delegate_ = std::move(d); }
    const DingYueTopicModelPtr& dingYueTopicM() const { return topic_; }
    // Keeps the topic and lays the header out and fills it again.
    void setDingYueTopicM(const DingYueTopicModelPtr& topic);

    ui::ImageView* iconImage() const { return icon_; }
    ui::Label* guanZhu() const { return guanZhu_; }
    ui::ImageView* line() const { return line_; }
    ui::Label* ziXun() const { return ziXun_; }
    ui::Label* wenTi() const { return wenTi_; }
    ui::Button* guanZhuBtn() const { return button_; }

private:
    void clickDingYueButton();

    ui::WeakDelegate<ProductDetailViewDelegate> delegate_;
    DingYueTopicModelPtr topic_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> guanZhu_;
    QPointer<ui::ImageView> line_;
    QPointer<ui::Label> ziXun_;
    QPointer<ui::Label> wenTi_;
    QPointer<ui::Button> button_;
};
