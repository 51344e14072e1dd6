#pragma once
// The bar of four equal buttons under an article: like (titled with the like count),
// collect, comment and share. It shows the user's like and collect state and hands
// every tap, with the button's type (0 like, 1 collect, 2 comment, 3 share) and the
// article, to its delegate; it sends nothing itself.

#include "features/news/ArticleModels.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QList>
#include <QPointer>

class WenZhangToolBar;

class WenZhangToolBarDelegate {
public:
    virtual ~WenZhangToolBarDelegate() = default;
    virtual void wenZhangToolbar(WenZhangToolBar* bar, ui::Button* button, int type, const MetaModelPtr& metaM) = 0;
};

class WenZhangToolBar : public ui::View {
public:
    enum Type { Like = 0, Collect = 1, Comment = 2, Share = 3 };

    static WenZhangToolBar* shareBar() { return new WenZhangToolBar; }
    explicit WenZhangToolBar(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<WenZhangToolBarDelegate> d) { delegate_ = std::move(d); }
    const MetaModelPtr& metaM() const { return metaM_; }
    // Shows the record: like and collect selected by its flags, the like count as title.
    void setMetaM(MetaModelPtr metaM);

    ui::Button* likeBtn() const { return btnArr_.value(Like); }
    ui::Button* collectBtn() const { return btnArr_.value(Collect); }
    ui::Button* commentBtn() const { return btnArr_.value(Comment); }
    ui::Button* retweetBtn() const { return btnArr_.value(Share); }
    const QList<ui::Button*>& btnArr() const { return btnArr_; }
    const QList<ui::ImageView*>& dividersArr() const { return dividersArr_; }

    // A count as a button title: 0 the given title, up to 9999 the number, above that
    // in tens of thousands ("1.5万", "1万").
    static void setBtn(ui::Button* button, int count, const QString& title);

    void layoutSubviews() override;

private:
    ui::Button* setButton(const QString& title, const QString& image, const QString& selectedImage, int type);
    void addDividers();
    void clickButton(ui::Button* button);

    ui::WeakDelegate<WenZhangToolBarDelegate> delegate_;
    MetaModelPtr metaM_;
    QList<ui::Button*> btnArr_;
    QList<ui::ImageView*> dividersArr_;
};
