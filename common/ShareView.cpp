#include "common/ShareView.h"

#include "platform/ui/Guard.h"

ShareView::ShareView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    const struct {
        const char* image;
        const char* title;
    } tiles[] = {
        {"weixin", "微信好友"},
        {"pengyoujuan", "朋友圈"},
        {"QQhaoyou", "QQ好友"},
    };
    for (const auto& t : tiles) {
        auto* button = new VLButton();
        button->setImage(ui::Image::named(QString::fromLatin1(t.image)), ui::ControlStateNormal);
        button->setTitle(QString::fromUtf8(t.title), ui::ControlStateNormal);
        button->addTarget(ui::guard(button, [this](VLButton* b) { clickShareButton(b); }));
        addSubview(button);
        buttons_.append(button);
    }
}

void ShareView::clickShareButton(VLButton* button)
{
    if (auto d = delegate_.lock())
        d->shareView(this, button);
}

void ShareView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const double side = width() / 3;
    const QList<ui::View*> tiles = subviews();
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setFrame(ui::Rect(side * (i % 3), side * (i / 3), side, side));
}

int ShareView::platformForTitle(const QString& title)
{
    if (title == QStringLiteral("微信好友"))
        return 1;
    if (title == QStringLiteral("朋友圈"))
        return 2;
    if (title == QStringLiteral("QQ好友"))
        return 4;
    return 0;
}
