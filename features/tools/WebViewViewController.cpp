#include "features/tools/WebViewViewController.h"

void WebViewViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    webView_ = ui::WebView::create(view());
    webView_->setFrame(view()->bounds());
    webView_->setDelegate(ui::WeakDelegate<ui::WebViewDelegate>(weakSelf(this)));
    view()->addSubview(webView_);
    // The first address may come from the settings: only a web page is opened.
    const QUrl url(links_.value(0));
    if (shouldStartLoad(webView_, url, ui::WebNavigationType::Other))
        webView_->loadRequest(url);
}

bool WebViewViewController::shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType)
{
    // A page may link anywhere (other apps' schemes, files): web pages only.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
