#pragma once
// Another user's home page ("个人主页"): the header, rows with the numbers of the user's
// questions and answers that open those lists, and the follow, chat and add buttons.
// The opener sets the signed-in user's id (`uid`) and the shown user's (`taid`).
//
// The two lists live in the mine library, which sits above this one; the app installs
// the makers that build them.

#include "features/chat/PersonalView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

class ChatViewsKit;

class GeRenZhuYeViewController : public ui::ViewController {
public:
    // (listed user's id, signed-in user's id) -> the list screen
    using ListMaker = std::function<ui::ViewControllerPtr(const QString& ID, const QString& uid)>;
    static void setQuestionListMaker(ListMaker maker);
    static void setAnswerListMaker(ListMaker maker);

    // "打招呼" opens a chat over `kit`.
    explicit GeRenZhuYeViewController(std::shared_ptr<ChatViewsKit> kit);
    ~GeRenZhuYeViewController() override;

    const QString& taid() const { return taid_; }
    void setTaid(const QString& v) { taid_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }

    PersonalView* topView() const { return topView_; }
    const PersonalModelPtr& personalM() const { return personalM_; }
    ui::Label* questionLabel() const { return questionLabel_; }
    ui::Label* answerLabel() const { return answerLabel_; }
    ui::Button* questionButton() const { return questionButton_; }
    ui::Button* answerButton() const { return answerButton_; }
    ui::Button* guanZhuButton() const { return guanZhu_; }
    ui::Button* zhaoHuButton() const { return zhaoHu_; }
    ui::Button* tianJiaButton() const { return tianJia_; }

    void loadData();
    void clickQuestionButton();
    void clickRespondButton();
    void clickGuanZhu();
    void clickZhaoHu();
    void clickTianJia();

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void addTopView();
    void setupControllerView(const PersonalModelPtr& m);
    ui::Label* addRow(double y, const QString& text);
    ui::Button* addButton(double y, const QString& title);
    void push(ui::ViewControllerPtr vc);
    void countFollow(int change);

    QString uid_;
    QString taid_;
    PersonalModelPtr personalM_;
    QPointer<PersonalView> topView_;
    QPointer<ui::Label> questionLabel_, answerLabel_;
    QPointer<ui::Button> questionButton_, answerButton_, guanZhu_, zhaoHu_, tianJia_;
    pf::RequestOwner requests_;
};
