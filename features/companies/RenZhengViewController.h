#pragma once
// The certification agreement: the service's page, full screen. Only web addresses
// are followed inside it.

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>

class RenZhengViewController : public ui::ViewController {
public:
    ui::WebView* webView() const { return webView_; }

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::WebView> webView_;
};
