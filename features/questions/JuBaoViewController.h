#pragma once
// The report page of a question: the service's own web page, full screen.

#include "common/AccountModel.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

#include <QPointer>
#include <QUrl>

class JuBaoViewController : public ui::ViewController {
public:
    const QString& question_id() const { return question_id_; }
    void setQuestion_id(const QString& id) { question_id_ = id; }
    // The page's address, for the signed-in user and the question.
    QUrl reportURL() const;
    ui::WebView* webView() const { return webView_; }

protected:
    void viewDidLoad() override;

private:
    QString question_id_;
    std::shared_ptr<AccountModel> account_;
    QPointer<ui::WebView> webView_;
};
