#pragma once
// The page of a scanned address, in a web view. Its back button goes to the root of the
// stack, past the scanner.

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>

class QRCodeResultViewController : public ui::ViewController {
public:
    QString string() const { return string_; }
    void setString(const QString& s) { string_ = s; }
    ui::WebView* webView() const { return web_; }
    void back();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QString string_;
    QPointer<ui::WebView> web_;
};
