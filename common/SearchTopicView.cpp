#include "common/SearchTopicView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"
#include "platform/foundation/Json.h"

#include <QUrl>

void SearchTopicModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    tid = string(o, QStringLiteral("tid"));
    const QJsonValue n = o.value(QStringLiteral("name"));
    name = n.isUndefined() || n.isNull() ? std::nullopt : std::optional(pf::json::toString(n));
    image = string(o, QStringLiteral("image"));
    isFocus = pf::json::boolean(o, QStringLiteral("isFocus"));
    countNews = string(o, QStringLiteral("countNews"));
    countQuestion = string(o, QStringLiteral("countQuestion"));
    topic_type = string(o, QStringLiteral("topic_type"));
    product_id = string(o, QStringLiteral("product_id"));
}

std::shared_ptr<SearchTopicModel> SearchTopicModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<SearchTopicModel>();
    m->setKeyValues(o);
    return m;
}

SearchTopicView::SearchTopicView(QWidget* parent) : ui::View(parent)
{
    icon_ = new ui::ImageView(this);
    icon_->setClipsToBounds(true);
    auto label = [this] {
        auto* l = new ui::Label(this);
        l->setFont(ui::Font::systemFont(13));
        l->setTextColor(ui::Color::whiteColor());
        return l;
    };
    name_ = label();
    count_ = label();
    button_ = new ui::Button(ui::ButtonType::Custom, this);
    button_->titleLabel()->setFont(ui::Font::systemFont(14));
    button_->setTitleColor(AppColors::roleRed(), ui::ControlStateNormal);
    button_->setBackgroundColor(AppColors::rolePill());
    button_->setCornerRadius(3);
    button_->addTarget([this] { clickButton(); });
}

void SearchTopicView::setSearchTopicM(const SearchTopicModelPtr& m)
{
    searchTopicM_ = m;
    if (!m)
        return;
    const double side = height() * 0.8;
    icon_->setFrame({10, 5, side, side});
    icon_->setCornerRadius(side / 2);
    icon_->setImageWithURL(PictureAddress::url(m->image), ui::Image::named(QStringLiteral("placehoderImage")));

    const ui::Font font = ui::Font::systemFont(13);
    const QString name = m->name.value_or(QString());
    const ui::Size nameSize = StringExtension::sizeWithFont(name, font);
    name_->setText(name);
    name_->setFrame({icon_->x() + side + 10, icon_->y() + 5, nameSize.width, nameSize.height});
    const QString counts = QStringLiteral("%1篇文章/%2个问题").arg(m->countNews, m->countQuestion);
    const ui::Size countSize = StringExtension::sizeWithFont(counts, font);
    count_->setText(counts);
    count_->setFrame({name_->x(), name_->y() + name_->height() + 5, countSize.width, countSize.height});

    button_->setTitle(m->isFocus ? QStringLiteral("取消订阅") : QStringLiteral("＋订阅"), ui::ControlStateNormal);
    const ui::Size buttonSize = StringExtension::sizeWithFont(QStringLiteral("取消订阅"), ui::Font::systemFont(14));
    button_->setFrame({width() - 20 - buttonSize.width, name_->y(), buttonSize.width, buttonSize.height});
}

void SearchTopicView::clickButton()
{
    if (auto d = delegate_.lock())
        d->SearchTopicViewClickButton(button_);
}
