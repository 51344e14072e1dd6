/*
 * Shows the scanned address in a web view that fills the controller's view. The back button pops
 * the whole stack to its root.
 */
#include "features/chat/QRCodeResultViewController.h"

#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

#include <QUrl>

void QRCodeResultViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto* backButton = new ui::Button(ui::Rect(0, 0, 44, 44), ui::ButtonType::Custom);
    backButton->setImage(ui::Image::named(QStringLiteral("nav_back")));
    // back() is used here rather than a single pop, so the scanner beneath is skipped too.
    backButton->addTarget([this] { back(); });
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(backButton));
    web_ = ui::WebView::create();
    web_->setFrame(view()->bounds());
    view()->addSubview(web_);
    // string_ must be set before the view loads, because it is read only here.
    web_->loadRequest(QUrl(string_));
}

// Keeps the web view matching the view's bounds whenever they change.
void QRCodeResultViewController::viewDidLayoutSubviews()
{
    if (web_)
        web_->setFrame(view()->bounds());
}

void QRCodeResultViewController::back()
{
    if (auto* nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}
