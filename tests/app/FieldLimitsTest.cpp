// Every field a person types into holds at most its maximum: a paste of several megabytes
// and an input method's commit of as many keep the start that fits, say so where the
// field takes free text, and are done at once (nothing long is laid out).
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
#include "platform/ui/EditMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <variant>

namespace {

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

using Entry = std::variant<ui::TextField*, ui::TextView*>;

QString cutNotice(const char* what, int most)
{
    return QStringLiteral("%1最长%2字，超出部分已截去").arg(QString::fromUtf8(what)).arg(most);
}

class FieldLimitsTest : public KitTest {
public:
    // The field table's openers reach them.
    using KitTest::engine;
    using KitTest::kit;

    void TearDown() override
    {
        bar.reset();
        holder.reset();
        cell.reset();
        KitTest::TearDown();
    }

    // `vc` on a new stack; what `pick` finds on it once it has loaded.
    template <class T> Entry open(std::shared_ptr<T> vc, const std::function<Entry(T*)>& pick)
    {
        showInNavigation(vc);
        return pick(vc.get());
    }

    // Fields outside a screen of their own: the question form's cell, the comment bar.
    std::unique_ptr<ui::View> holder;
    std::unique_ptr<CommentBar> bar;
    std::unique_ptr<QuestionCell> cell;
};

struct Field {
    const char* name;
    std::function<Entry(FieldLimitsTest*)> open;
    int most;
    QString notice;  // empty: the field cuts quietly
};

// A digit run: it passes every keyboard type's filter, so only the maximum cuts it.
const QString& hugeText()
{
    static const QString text = QString("0123456789").repeated(500'000);  // 5,000,000 characters
    return text;
}

}  // namespace

TEST_F(FieldLimitsTest, EveryFieldKeepsAtMostItsMaximumOfAHugeText)
{
    using F = FieldLimitsTest;
    auto screen = [](auto make, auto pick) {
        return [make, pick](F* t) {
            auto vc = make();
            using T = typename decltype(vc)::element_type;
            return t->open<T>(vc, std::function<Entry(T*)>(pick));
        };
    };
    auto plain = [](auto make) { return [make] { return make(); }; };
    const Field fields[] = {
        {"login phone",
         screen(plain([] { return std::make_shared<LoginViewController>(); }),
                [](LoginViewController* s) -> Entry { return s->phoneField(); }),
         11,
         {}},
        {"login password",
         screen(plain([] { return std::make_shared<LoginViewController>(); }),
                [](LoginViewController* s) -> Entry { return s->pwdField(); }),
         32,
         {}},
        {"sign-up phone",
         screen(plain([] { return std::make_shared<RegisnViewController>(); }),
                [](RegisnViewController* s) -> Entry { return s->phoneField(); }),
         11,
         {}},
        {"sign-up password",
         screen(plain([] { return std::make_shared<RegisnViewController>(); }),
                [](RegisnViewController* s) -> Entry { return s->pwdField(); }),
         32,
         {}},
        {"sign-up name",
         screen(plain([] { return std::make_shared<RegisnViewController>(); }),
                [](RegisnViewController* s) -> Entry { return s->nameField(); }),
         32, cutNotice("姓名", 32)},
        {"sign-up code",
         screen(plain([] { return std::make_shared<YanZhengViewController>(); }),
                [](YanZhengViewController* s) -> Entry { return s->verifyField(); }),
         6,
         {}},
        {"forgotten password phone",
         screen(plain([] { return std::make_shared<ForgetViewController>(); }),
                [](ForgetViewController* s) -> Entry { return s->phoneField(); }),
         11,
         {}},
        {"forgotten password code",
         screen(plain([] { return std::make_shared<ForgetViewController>(); }),
                [](ForgetViewController* s) -> Entry { return s->verifyField(); }),
         6,
         {}},
        {"new password",
         screen(plain([] { return std::make_shared<GetBackPasswordViewController>(); }),
                [](GetBackPasswordViewController* s) -> Entry { return s->pwdField(); }),
         32,
         {}},
        {"new password again",
         screen(plain([] { return std::make_shared<GetBackPasswordViewController>(); }),
                [](GetBackPasswordViewController* s) -> Entry { return s->agreePwdField(); }),
         32,
         {}},
        {"password change: old",
         screen(plain([] {
                    return std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this());
                }),
                [](ChangePasswordViewController* s) -> Entry { return s->oldPassword(); }),
         32,
         {}},
        {"password change: new",
         screen(plain([] {
                    return std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this());
                }),
                [](ChangePasswordViewController* s) -> Entry { return s->currentPassword(); }),
         32,
         {}},
        {"password change: again",
         screen(plain([] {
                    return std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this());
                }),
                [](ChangePasswordViewController* s) -> Entry { return s->oneAgree(); }),
         32,
         {}},
        {"nickname",
         screen(plain([] {
                    auto vc = std::make_shared<GeRenDataViewController>(ChatViewsKit::shared().shared_from_this());
                    auto model = std::make_shared<MineModel>();
                    model->role = QStringLiteral("农户");
                    vc->setMineM(model);
                    return vc;
                }),
                [](GeRenDataViewController* s) -> Entry { return s->textField(); }),
         32, cutNotice("昵称", 32)},
        {"new product class",
         screen(plain([] { return std::make_shared<WoDeProductViewController>(); }),
                [](WoDeProductViewController* s) -> Entry { return s->textField(); }),
         64, cutNotice("分类名称", 64)},
        {"product name",
         screen(plain([] { return std::make_shared<UploadProductViewController>(); }),
                [](UploadProductViewController* s) -> Entry { return s->productField(); }),
         64, cutNotice("产品名称", 64)},
        {"product description",
         screen(plain([] { return std::make_shared<UploadProductViewController>(); }),
                [](UploadProductViewController* s) -> Entry { return s->textView(); }),
         1000, cutNotice("产品介绍", 1000)},
        {"news search",
         screen(plain([] { return std::make_shared<ZiXunSearchViewController>(); }),
                [](ZiXunSearchViewController* s) -> Entry { return s->searchBar()->textField(); }),
         64, cutNotice("搜索内容", 64)},
        {"add-friend search",
         screen(plain([] { return std::make_shared<AddFriendViewController>(); }),
                [](AddFriendViewController* s) -> Entry { return s->searchBar()->textField(); }),
         64, cutNotice("搜索内容", 64)},
        {"number search",
         screen(plain([] { return std::make_shared<SearchViewController>(); }),
                [](SearchViewController* s) -> Entry { return s->searchBar()->textField(); }),
         64, cutNotice("搜索内容", 64)},
        {"company search",
         screen(plain([] {
                    return std::make_shared<TianJiaQiYeViewController>(ChatViewsKit::shared().shared_from_this());
                }),
                [](TianJiaQiYeViewController* s) -> Entry { return s->searchBar()->textField(); }),
         64, cutNotice("搜索内容", 64)},
        {"friend request",
         screen(plain([] { return std::make_shared<FaSongMessageViewController>(); }),
                [](FaSongMessageViewController* s) -> Entry { return s->textView(); }),
         100, cutNotice("验证消息", 100)},
        {"feedback",
         screen(plain([] { return std::make_shared<IdeaViewController>(); }),
                [](IdeaViewController* s) -> Entry { return s->textView(); }),
         500, cutNotice("意见", 500)},
        {"signature",
         screen(plain([] { return std::make_shared<EdtiSignViewController>(); }),
                [](EdtiSignViewController* s) -> Entry { return s->textView(); }),
         100, cutNotice("签名", 100)},
        {"article comment",
         screen(plain([] { return std::make_shared<CommentViewController>(); }),
                [](CommentViewController* s) -> Entry { return s->textView(); }),
         500, cutNotice("评论", 500)},
        {"chat input",
         screen(plain([] {
                    return std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                                          "10000002");
                }),
                [](VLConversationViewController* s) -> Entry { return s->inputTextView(); }),
         VLConversationViewController::kMaxTextLength, VLConversationViewController::kTextCutText},
        {"discussion name",
         [](F* t) -> Entry {
             t->engine->discussions["diz-1"] =
                 std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
             auto nav = t->showNav(std::make_shared<ui::ViewController>());
             auto settings = std::make_shared<ChatViewsKitConversationSettings>(t->kit, 2, "diz-1");
             nav->pushViewController(settings, false);
             uitest::settle();
             return settings->nameField();
         },
         64,
         {}},
        {"question comment bar",
         [](F* t) -> Entry {
             t->bar.reset();
             t->holder = std::make_unique<ui::View>(ui::Rect(0, 0, 375, 667));
             t->bar = std::make_unique<CommentBar>(t->holder.get(), std::weak_ptr<ui::TextViewDelegate>());
             return t->bar->putView();
         },
         500, cutNotice("评论", 500)},
        {"question title",
         [](F* t) -> Entry {
             t->cell = std::make_unique<QuestionCell>();
             return t->cell->questionTextView();
         },
         200, cutNotice("问题", 200)},
        {"question supplement",
         [](F* t) -> Entry {
             t->cell = std::make_unique<QuestionCell>();
             return t->cell->replenishTextView();
         },
         1000, cutNotice("补充说明", 1000)},
    };
    struct Way {
        const char* name;
        std::function<void(QWidget*)> enter;
    };
    ui::Pasteboard::generalPasteboard().setString(hugeText());
    const Way ways[] = {
        {"a paste", [](QWidget* editor) { QTest::keySequence(editor, QKeySequence::Paste); }},
        {"an input method's commit",
         [](QWidget* editor) {
             QInputMethodEvent commit;
             commit.setCommitString(hugeText());
             QApplication::sendEvent(editor, &commit);
         }},
    };
    for (const Field& f : fields) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.name);
            const Entry entry = f.open(this);
            QWidget* editor = nullptr;
            std::function<QString()> text;
            if (auto* field = std::get_if<ui::TextField*>(&entry)) {
                ASSERT_TRUE(*field);
                (*field)->setText(QString());
                editor = (*field)->editor();
                text = [field = *field] { return field->text(); };
            } else {
                auto* view = std::get<ui::TextView*>(entry);
                ASSERT_TRUE(view);
                view->setText(QString());
                editor = view->editor();
                text = [view] { return view->text(); };
            }
            ui::ProgressHUD::reset();
            // The main thread's own time: a busy machine's waits for a core are not the field's work.
            const qint64 start = threadCpuMs();
            w.enter(editor);
            const qint64 took = threadCpuMs() - start;
            EXPECT_EQ(text(), hugeText().left(f.most));
            EXPECT_EQ(ui::ProgressHUD::lastText(), f.notice);
            EXPECT_LT(took, 100) << "ms";
        }
    }
}
