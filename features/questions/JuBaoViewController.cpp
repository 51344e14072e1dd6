/*
 * Builds the report page's address from the stored account's uid and the question id, then loads
 * it in a web view that fills the view.
 */
#include "features/questions/JuBaoViewController.h"

#include "platform/net/APIURL.h"

QUrl JuBaoViewController::reportURL() const
{
    return pf::mainApiURL(
        QStringLiteral("Zhuanti"), QStringLiteral("mreport"),
        {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}, {QStringLiteral("qid"), question_id_}});
}

void JuBaoViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    account_ = AccountModel::storedAccount();
    webView_ = ui::WebView::create(view());
    webView_->setFrame(view()->bounds());
    webView_->loadRequest(reportURL());
}
