#include "features/companies/RenZhengViewController.h"

#include "platform/net/APIURL.h"

void RenZhengViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    webView_ = ui::WebView::create(view());
    webView_->setFrame(view()->bounds());
    // A link in the page may name another app's scheme or a file.
    webView_->setFollowsOnlyHTTP(true);
    view()->addSubview(webView_);
    webView_->loadRequest(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("magreement")));
}
