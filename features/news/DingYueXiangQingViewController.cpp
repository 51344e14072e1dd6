#include "features/news/DingYueXiangQingViewController.h"

#include "features/questions/WenDaFlagTableViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

DingYueXiangQingViewController::DingYueXiangQingViewController()
    : PlaceholderViewController(QStringLiteral("DingYueXiangQingViewController"))
{ }

DingYueXiangQingViewController::~DingYueXiangQingViewController() = default;

void DingYueXiangQingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    navigationItem()->setTitle(name_);

    auto news = std::make_shared<PlaceholderViewController>(QStringLiteral("DingYueXiangQingViewController"));
    news->setTitle(QStringLiteral("资讯"));
    auto questions = std::make_shared<WenDaFlagTableViewController>();
    questions->setTitle(QStringLiteral("问答"));
    questions->setNcrid(id_);
    questions_ = questions;

    PagedTabsHome::Options o;
    o.stripY = ui::NavigationBar::kHeight;
    o.placement = [this](int index) {
        PagePlacement p;
        if (index == 1 && tabs_)
            p.tableInsets = ui::EdgeInsets(tabs_->stripBottom(), 0, ui::TabBar::kHeight, 0);
        return p;
    };
    tabs_ = PagedTabsHome::make(this, {news, questions}, o);
    tabs_->build();
}
