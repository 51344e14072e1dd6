#include "features/tools/WebViewViewController.h"

#include "platform/ui/NavigationController.h"

void WebViewViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    webView_ = ui::WebView::create(view());
    // The page starts below the bar: the web view gets no inset from the stack.
    webView_->setFrame(view()->bounds().inset(ui::EdgeInsets{ui::NavigationBar::kHeight, 0, 0, 0}));
    // A page (or the almanac setting) may point anywhere: other apps' schemes, files.
    webView_->setFollowsOnlyHTTP(true);
    view()->addSubview(webView_);
    if (!links_.isEmpty())
        webView_->loadRequest(QUrl(links_.first()));
}
