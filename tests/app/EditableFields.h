/*
 * Lists text entries on the app's screens. Each is paired with a way to open it, the most
 * characters it keeps and the notice expected when it cuts. Stage is the interface a test fixture
 * implements: it shows a screen as the root of a new navigation stack, hands out the chat kit and
 * its fake engine, and runs the event loop. onScreen and onKitScreen turn a screen type and a
 * picker into an open function: it builds the screen, shows it through the stage and returns the
 * picked field as an Entry, either a TextField or a TextView pointer. Entries with no screen of
 * their own are kept in the stage's holder, bar and cell members until releaseLooseFields drops
 * them.
 */
#pragma once
// Every field a person types into, opened on its screen, with the most it keeps and what
// it says when it cuts: the field-limits test checks what each keeps and says, the field
// benchmark (bench/fields) times the same entries.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "features/account/ForgetViewController.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/YanZhengViewController.h"
#include "features/chat/AddFriendViewController.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/SearchViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/CompanyFollowScreens.h"
#include "features/companies/UploadProductViewController.h"
#include "features/companies/WoDeProductViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/news/CommentViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/CommentBar.h"
#include "features/questions/QuestionCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/chatkit/FakeChatEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace editablefields {

using Entry = std::variant<ui::TextField*, ui::TextView*>;

// Where the fields are opened: a window that shows a screen, and the kit over a fake
// engine that the chat screens are given.
class Stage {
public:
    virtual ~Stage() = default;
    // `vc` as the first screen of a new stack at the window's root, loaded and shown.
    virtual std::shared_ptr<ui::NavigationController> showInNavigation(ui::ViewControllerPtr vc) = 0;
    // The kit handed to screens whose constructor takes one: the onKitScreen entries, the nickname
    // and chat input screens, and the discussion settings.
    virtual std::shared_ptr<ChatViewsKit> chatKit() = 0;
    // The engine behind chatKit. The discussion-name entry writes a discussion into it before
    // opening the settings screen that shows it.
    virtual FakeChatEngine& chatEngine() = 0;
    // Runs what the event loop holds (a pushed screen appears).
    virtual void settle() = 0;

    // Fields outside a screen of their own: the question form's cell, the comment bar.
    void releaseLooseFields()
    {
        // The bar was built with holder's view as its parent argument, so it is released before
        // that view goes.
        bar.reset();
        holder.reset();
        cell.reset();
    }
    // A 375 x 667 view the comment bar is built on, owned here so it outlives the call that
    // returned the bar's field.
    std::unique_ptr<ui::View> holder;
    std::unique_ptr<CommentBar> bar;
    // Set anew by each question entry; replacing it frees the previous cell.
    std::unique_ptr<QuestionCell> cell;
};

// One row of allFields. name labels the test trace, open builds the entry, and most is the
// character count the entry is expected to keep.
struct Field {
    const char* name;
    std::function<Entry(Stage&)> open;
    int most;
    QString notice;  // empty: the field cuts quietly
};

// Builds the notice from a label and a limit, in that order through QString::arg: cutNotice("昵称",
// 32) yields "昵称最长32字，超出部分已截去".
inline QString cutNotice(const char* what, int most)
{
    return QStringLiteral("%1最长%2字，超出部分已截去").arg(QString::fromUtf8(what)).arg(most);
}

// A screen `make` builds (given the stage), put on a stack; `pick` finds the field on it.
template <class T, class Make, class Pick> std::function<Entry(Stage&)> onScreen(Make make, Pick pick)
{
    // make and pick are captured by value, so the returned function outlives onScreen and builds a
    // fresh screen on every call.
    return [make, pick](Stage& s) -> Entry {
        std::shared_ptr<T> vc = make(s);
        // Showing comes before picking, so the picker reads a screen that Stage::showInNavigation
        // has already loaded and shown.
        s.showInNavigation(vc);
        return pick(vc.get());
    };
}
// For screens built with their default constructor.
template <class T, class Pick> std::function<Entry(Stage&)> onScreen(Pick pick)
{
    return onScreen<T>([](Stage&) { return std::make_shared<T>(); }, pick);
}
// For screens whose constructor takes only the kit, which the stage supplies at open time.
template <class T, class Pick> std::function<Entry(Stage&)> onKitScreen(Pick pick)
{
    return onScreen<T>([](Stage& s) { return std::make_shared<T>(s.chatKit()); }, pick);
}

// Builds a new list on each call. The entries with an empty notice are the phone, password and
// code fields, which keep 32 or 6 characters and are expected to cut without a notice; every other
// entry expects a notice.
inline std::vector<Field> allFields()
{
    return {
        {"login phone", onScreen<LoginViewController>([](LoginViewController* s) { return s->phoneField(); }), 32, {}},
        {"login password", onScreen<LoginViewController>([](LoginViewController* s) { return s->pwdField(); }), 32, {}},
        {"sign-up phone",
         onScreen<RegisnViewController>([](RegisnViewController* s) { return s->phoneField(); }),
         32,
         {}},
        {"sign-up password",
         onScreen<RegisnViewController>([](RegisnViewController* s) { return s->pwdField(); }),
         32,
         {}},
        {"sign-up name", onScreen<RegisnViewController>([](RegisnViewController* s) { return s->nameField(); }), 32,
         cutNotice("姓名", 32)},
        {"sign-up code",
         onScreen<YanZhengViewController>([](YanZhengViewController* s) { return s->verifyField(); }),
         6,
         {}},
        {"forgotten password phone",
         onScreen<ForgetViewController>([](ForgetViewController* s) { return s->phoneField(); }),
         32,
         {}},
        {"forgotten password code",
         onScreen<ForgetViewController>([](ForgetViewController* s) { return s->verifyField(); }),
         6,
         {}},
        {"new password",
         onScreen<GetBackPasswordViewController>([](GetBackPasswordViewController* s) { return s->pwdField(); }),
         32,
         {}},
        {"new password again",
         onScreen<GetBackPasswordViewController>([](GetBackPasswordViewController* s) { return s->agreePwdField(); }),
         32,
         {}},
        {"password change: old",
         onKitScreen<ChangePasswordViewController>([](ChangePasswordViewController* s) { return s->oldPassword(); }),
         32,
         {}},
        {"password change: new",
         onKitScreen<ChangePasswordViewController>(
             [](ChangePasswordViewController* s) { return s->currentPassword(); }),
         32,
         {}},
        {"password change: again",
         onKitScreen<ChangePasswordViewController>([](ChangePasswordViewController* s) { return s->oneAgree(); }),
         32,
         {}},
        {"nickname",
         onScreen<GeRenDataViewController>(
             [](Stage& s) {
                 // This screen needs a MineModel before it is shown. The role is set on the model
                 // before setMineM hands it over; the hand-laid screen test opens the same screen
                 // with role 商家.
                 auto vc = std::make_shared<GeRenDataViewController>(s.chatKit());
                 auto model = std::make_shared<MineModel>();
                 model->role = QStringLiteral("农户");
                 vc->setMineM(model);
                 return vc;
             },
             [](GeRenDataViewController* s) { return s->textField(); }),
         32, cutNotice("昵称", 32)},
        {"new product class",
         onScreen<WoDeProductViewController>([](WoDeProductViewController* s) { return s->textField(); }), 64,
         cutNotice("分类名称", 64)},
        {"product name",
         onScreen<UploadProductViewController>([](UploadProductViewController* s) { return s->productField(); }), 64,
         cutNotice("产品名称", 64)},
        {"product description",
         onScreen<UploadProductViewController>([](UploadProductViewController* s) { return s->textView(); }), 1000,
         cutNotice("产品介绍", 1000)},
        {"news search",
         onScreen<ZiXunSearchViewController>([](ZiXunSearchViewController* s) { return s->searchBar()->textField(); }),
         64, cutNotice("搜索内容", 64)},
        {"add-friend search",
         onScreen<AddFriendViewController>([](AddFriendViewController* s) { return s->searchBar()->textField(); }), 64,
         cutNotice("搜索内容", 64)},
        {"number search",
         onScreen<SearchViewController>([](SearchViewController* s) { return s->searchBar()->textField(); }), 64,
         cutNotice("搜索内容", 64)},
        {"company search", onKitScreen<TianJiaQiYeViewController>([](TianJiaQiYeViewController* s) {
             return s->searchBar()->textField();
         }),
         64, cutNotice("搜索内容", 64)},
        {"friend request",
         onScreen<FaSongMessageViewController>([](FaSongMessageViewController* s) { return s->textView(); }), 100,
         cutNotice("验证消息", 100)},
        {"feedback", onScreen<IdeaViewController>([](IdeaViewController* s) { return s->textView(); }), 500,
         cutNotice("意见", 500)},
        {"signature", onScreen<EdtiSignViewController>([](EdtiSignViewController* s) { return s->textView(); }), 100,
         cutNotice("签名", 100)},
        {"article comment", onScreen<CommentViewController>([](CommentViewController* s) { return s->textView(); }),
         500, cutNotice("评论", 500)},
        {"chat input",
         onScreen<VLConversationViewController>(
             [](Stage& s) { return std::make_shared<VLConversationViewController>(s.chatKit(), 1, "10000002"); },
             [](VLConversationViewController* s) { return s->inputTextView(); }),
         VLConversationViewController::kMaxTextLength, VLConversationViewController::kTextCutText},
        {"discussion name",
         [](Stage& s) -> Entry {
             // The discussion goes into the fake engine first, under the same id that the settings
             // screen is then opened with.
             s.chatEngine().discussions["diz-1"] =
                 std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
             // Unlike onScreen, the settings screen is pushed onto a stack whose root is a bare
             // ViewController. settle runs the event loop so the push has completed before
             // nameField is read.
             auto nav = s.showInNavigation(std::make_shared<ui::ViewController>());
             auto settings = std::make_shared<ChatViewsKitConversationSettings>(s.chatKit(), 2, "diz-1");
             nav->pushViewController(settings, false);
             s.settle();
             // The notice here has its own wording, built from kMaxNameLength, rather than coming
             // from cutNotice.
             return settings->nameField();
         },
         ChatViewsKitConversationSettings::kMaxNameLength,
         QStringLiteral("名称不能超过%1个字").arg(ChatViewsKitConversationSettings::kMaxNameLength)},
        {"question comment bar",
         [](Stage& s) -> Entry {
             // The old bar is released before holder is replaced, because the next line frees the
             // view that bar was built on. This keeps the same order as releaseLooseFields.
             s.bar.reset();
             s.holder = std::make_unique<ui::View>(ui::Rect(0, 0, 375, 667));
             // The bar is given an empty weak_ptr as its text view delegate.
             s.bar = std::make_unique<CommentBar>(s.holder.get(), std::weak_ptr<ui::TextViewDelegate>());
             return s.bar->putView();
         },
         500, cutNotice("评论", 500)},
        {"question title",
         [](Stage& s) -> Entry {
             // Each question entry builds its own cell, which frees the cell an earlier entry
             // made; the returned text view is one of the new cell's.
             s.cell = std::make_unique<QuestionCell>();
             return s.cell->questionTextView();
         },
         200, cutNotice("问题", 200)},
        {"question supplement",
         [](Stage& s) -> Entry {
             s.cell = std::make_unique<QuestionCell>();
             return s.cell->replenishTextView();
         },
         1000, cutNotice("补充说明", 1000)},
    };
}

}  // namespace editablefields
