#pragma once
// A bare web page of the tools tab: the first address of `links`, no title, no bar of
// its own; the stack's back button closes it. Only http and https pages are followed.

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>
#include <QStringList>

class WebViewViewController : public ui::ViewController {
public:
    const QStringList& links() const { return links_; }
    void setLinks(const QStringList& links) { links_ = links; }
    ui::WebView* webView() const { return webView_; }

protected:
    void viewDidLoad() override;

private:
    QStringList links_;
    QPointer<ui::WebView> webView_;
};
