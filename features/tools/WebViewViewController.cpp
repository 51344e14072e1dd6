#include "features/tools/WebViewViewController.h"

void WebViewViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    webView_ = ui::WebView::create(view());
    webView_->setFrame(view()->bounds());
    // A page (or the almanac setting) may point anywhere: other apps' schemes, files.
    webView_->setFollowsOnlyHTTP(true);
    view()->addSubview(webView_);
    if (!links_.isEmpty())
        webView_->loadRequest(QUrl(links_.first()));
}
