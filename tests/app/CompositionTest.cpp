// Every screen with a field and a button that reads it, with a composition the input
// method holds (shown, not in the text yet): a person's tap on the button hands on the
// text with the composed letters, once.
#include "app/AppDelegate.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "common/AccountModel.h"
#include "common/ShellScreens.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/YanZhengViewController.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/UploadProductViewController.h"
#include "features/companies/WoDeProductViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/MineLogout.h"
#include "features/mine/MineModel.h"
#include "features/news/CommentViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/CommentBar.h"
#include "features/questions/OutsideScreens.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/QuestionCell.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/SearchBar.h"
#include "tests/app/FormStage.h"
#include "tests/support/ui/Phone.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

namespace compositiontest {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

using Input = formstage::Entry;

// A screen opened with everything but the field under test filled in.
struct Form {
    // Can hold a null field with empty callbacks when productForm's upload form never appears, so
    // the loop checks isOpen before it calls tap or received.
    Input input;
    std::function<bool()> tap;          // the person's tap on the button
    std::function<QString()> received;  // what the button's action handed on
};

// Everything a request carries, as text: its body's values, its query, its form parts.
QString contentOf(const LoggedRequest& r)
{
    // Builds one string so that a row can search it with contains and count. It takes the JSON
    // body in compact form or the decoded pairs of a urlencoded body, then the URL query, then the
    // multipart fields. A form body "a=1&b=2" becomes "a=1&b=2&".
    QString out;
    // A JSON object or array takes precedence, and the body is read as urlencoded pairs only when
    // neither is present.
    if (r.json.isObject() || r.json.isArray())
        out += QString::fromUtf8(QJsonDocument::fromVariant(r.json.toVariant()).toJson(QJsonDocument::Compact));
    else if (r.contentType.startsWith(QLatin1String("application/x-www-form-urlencoded")))
        for (const auto& [k, v] : QUrlQuery(QString::fromUtf8(r.body)).queryItems(QUrl::FullyDecoded))
            out += k + u'=' + v + u'&';
    // Query items are added whatever the body was, so a value sent in the URL is still found.
    for (const auto& [k, v] : r.queryItems)
        out += k + u'=' + v + u'&';
    // Parts with a file name, such as the uploaded picture, are skipped. Only plain form fields
    // can hold the typed text.
    for (const auto& p : r.parts)
        if (p.fileName.isEmpty())
            out += p.name + u'=' + QString::fromUtf8(p.content) + u'&';
    return out;
}

// The using-declarations make engine and kit public. The table's lambdas receive the fixture as a
// plain CompositionTest&, and through that reference they could not reach protected members.
class CompositionTest : public formstage::FormStageTest {
public:
    using KitTest::engine;
    using KitTest::kit;

protected:
    // Stores a signed-in account with password "oldpass1" and uid "42", matching engine->me.
    // Endpoints without their own stub answer {"message":"ok"}.
    void SetUp() override
    {
        FormStageTest::SetUp();
        AppDelegate::installShellScreens();
        questions::installOutsideScreens({});
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", "42"}, {"phone", "13812345678"}, {"name", "老李"}, {"yun_token", "yt"}});
        account->setPassword(QStringLiteral("oldpass1"));
        // Stops the test here if the account cannot be stored, since every screen below assumes
        // it.
        ASSERT_TRUE(account->store());
        engine->me = QStringLiteral("42");
        server.setDefaultReply(StubReply::json(QJsonObject{{"message", "ok"}}));
        ui::ProgressHUD::reset();
    }
    void TearDown() override
    {
        nav.reset();
        FormStageTest::TearDown();
        // The stored account is removed last, so the next test starts without it.
        AccountModel::removeStored();
    }

public:
    // Wraps the screen in a shell stack and shows it. Assigning nav releases the previous row's
    // stack, so only one row's screens exist at a time. Returns the screen so callers can keep
    // filling it.
    template <class T> std::shared_ptr<T> opened(std::shared_ptr<T> vc)
    {
        nav = shell::makeStack(vc);
        show(nav);
        return vc;
    }

    // What the first request to `module`/`action` carried, once it came.
    std::function<QString()> posted(const char* module, const char* action)
    {
        // Waiting is deferred until received is called, after the tap. A timeout yields "<nothing
        // sent>", which fails the row's contains check and shows in its message.
        return [this, module = QString::fromLatin1(module), action = QString::fromLatin1(action)] {
            if (!uitest::waitFor([&] { return !server.requestsFor(module, action).empty(); }))
                return QStringLiteral("<nothing sent>");
            // Only the first matching request is read. A duplicate inside that request still shows
            // up in the count of "kandi".
            return contentOf(server.requestsFor(module, action).front());
        };
    }
    std::function<QString()> told(const char* call)
    {
        // Joins every logged call of that name with '|'. Two sends would read "a|b", and a doubled
        // composition would count as two.
        return [this, call] { return engine->logged(QString::fromLatin1(call)).join(u'|'); };
    }
    static std::function<bool()> tapping(ui::View* v)
    {
        // Holds a raw pointer. The view stays alive because nav keeps the opened screen until the
        // next row opens.
        return [v] { return uitest::tap(v); };
    }

    // Keeps the current row's stack, and through it the form, alive between opening, tapping and
    // reading what was received.
    std::shared_ptr<ui::NavigationController> nav;
};

// The tagid comes from the list size before each append, so the three tags get 100, 101 and 102.
// questionForm waits for exactly these three.
QJsonObject followedTags()
{
    QJsonArray list;
    for (const char* name : {"小麦", "水稻", "玉米"})
        list.append(QJsonObject{{"tagid", QString::number(list.size() + 100)}, {"tagname", name}});
    return QJsonObject{{"message", "ok"}, {"tag", list}};
}

// One class with id "71" and one variety, so the product list has a class to upload into.
QJsonObject productClasses()
{
    return QJsonObject{
        {"message", "ok"},
        {"pfenlei", QJsonArray{QJsonObject{{"pfid", "71"}, {"pfname", "小麦"}, {"pfimage", ""}, {"imageCount", "3"}}}},
        {"pz", QJsonArray{QJsonObject{{"bid", "301"}, {"bname", "冬小麦"}}}}};
}

}  // namespace compositiontest

using compositiontest::CompositionTest;

// For each screen the row's text is typed, then an input-method event shows "kandi" as a
// composition that is not committed. The field must still read only the typed text. After the tap,
// what was handed on must contain typed+"kandi" exactly once.
TEST_F(CompositionTest, EveryButtonThatReadsAFieldHandsOnItsCompositionOnce)
{
    using T = CompositionTest;
    using compositiontest::Form;
    using compositiontest::Input;
    using compositiontest::StubReply;
    // The name flag picks the field under test and the other one is filled first. With name true,
    // the password is typed and the name field is composed.
    const auto signUp = [](T& t, bool name) -> Form {
        auto s = t.opened(std::make_shared<RegisnViewController>());
        uitest::type(s->phoneField(), "13800000000");
        if (name)
            uitest::type(s->pwdField(), "abc123");
        else
            uitest::type(s->nameField(), "老李");
        // Sign-up hands its values to the presented verification screen, not to a request, so the
        // result is read from its strings.
        const auto next = [s, name] {
            auto* code = dynamic_cast<YanZhengViewController*>(s->presentedViewController().get());
            return !code ? QStringLiteral("<nothing presented>") : name ? code->nameString() : code->pwdString();
        };
        return {name ? Input(s->nameField()) : Input(s->pwdField()), tapping(s->regisnBtn()), next};
    };
    // With title false, the question text is typed in full and the supplement is the field under
    // test.
    const auto questionForm = [](T& t, bool title) -> Form {
        t.server.setReply("Question", "myFocusjk", StubReply::json(compositiontest::followedTags()));
        auto s = t.opened(std::make_shared<QuestionViewController>());
        // Waits until tags, city, cell height and the cell itself are ready, because the cell's
        // fields exist only then.
        EXPECT_TRUE(uitest::waitFor([&] {
            return s->flagArray().size() == 3 && !s->city().isEmpty() && s->cellHeight() > 0 && s->questionCell();
        }));
        uitest::settle();
        // Picks one of the three stubbed followed tags before submitting.
        EXPECT_TRUE(uitest::tapButton(QStringLiteral("小麦")));
        QuestionCell* cell = s->questionCell();
        if (!title)
            uitest::type(cell->questionTextView(), "玉米叶子发黄");
        return {title ? Input(cell->questionTextView()) : Input(cell->replenishTextView()), tapping(cell->submitBtn()),
                t.posted("Question", "addQuestionjk")};
    };
    // The product form over the list of one class, with a picture from the album, the
    // name or the introduction left to the row.
    const auto productForm = [](T& t, bool name) -> Form {
        // Stubs the class list, the upload token and the storage path "/", so that picking a
        // picture and submitting can complete.
        t.server.setReply("Seeds", "gpListjk", StubReply::json(compositiontest::productClasses()));
        t.server.setReply("Question", "mobileUplodejk",
                          StubReply::json(QJsonObject{{"uptoken", "tok"}, {"bucketDomain", "http://store.example"}}));
        t.server.setPathReply("/", StubReply::json(QJsonObject{{"key", "k"}, {"hash", "h"}}, 200, "application/json"));
        auto list = t.opened(std::make_shared<WoDeProductViewController>());
        // The upload button is tapped only after the list request was sent and its refresh has
        // ended.
        EXPECT_TRUE(uitest::waitFor([&] {
            return !t.server.requestsFor("Seeds", "gpListjk").empty() &&
                   !list->tableView()->refreshHeader()->isRefreshing();
        }));
        uitest::settle();
        EXPECT_TRUE(uitest::tap(list->bottomView()->uploadBtn()));
        uitest::settle();
        // The upload form is presented inside its own navigation stack, so two casts reach it.
        auto* stack = dynamic_cast<ui::NavigationController*>(t.nav->presentedViewController().get());
        auto* form = stack ? dynamic_cast<UploadProductViewController*>(stack->topViewController().get()) : nullptr;
        if (!form)
            return {static_cast<ui::TextField*>(nullptr), {}, {}};
        uitest::pickFromAlbum(form);
        if (name)
            uitest::type(form->textView(), "抗寒抗倒伏");
        else
            uitest::type(form->productField(), "丰麦一号");
        // The submit action is the form's right bar item. The tap lambda tolerates a null item.
        ui::BarButtonItemPtr submit = form->navigationItem()->rightBarButtonItem();
        return {name ? Input(form->productField()) : Input(form->textView()),
                [submit] { return submit && uitest::tap(submit->view()); }, t.posted("Seeds", "addNewProductjk")};
    };
    // Each row has a trace name, the text typed before the composition, and a builder that opens
    // the screen and returns its Form.
    const struct {
        const char* name;
        const char* typed;  // before the composition
        std::function<Form(T&)> open;
    } screens[] = {
        {"sign-in password", "ab",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<LoginViewController>());
             uitest::type(s->phoneField(), "13800000000");
             return {s->pwdField(), tapping(s->loginBtn()), t.posted("Public", "dologinjk")};
         }},
        {"sign-up password", "abc123", [&](T& t) { return signUp(t, false); }},
        {"sign-up name", "周末", [&](T& t) { return signUp(t, true); }},
        {"new password", "abc123",
         [](T& t) -> Form {
             // The phone is set before opening the screen.
             auto s = std::make_shared<GetBackPasswordViewController>();
             s->setPhone(QStringLiteral("13800000000"));
             t.opened(s);
             // Matches what the row sends to the confirm field: "abc123" plus the composed "kandi"
             // gives "abc123kandi", so both entries agree.
             uitest::type(s->pwdField(), "abc123kandi");
             return {s->agreePwdField(), tapping(s->queRenBtn()), t.posted("Public", "resetPasswordjk")};
         }},
        {"password change", "abc123",
         [](T& t) -> Form {
             // Refused: an accepted change signs in again a moment later, whatever screen
             // shows then (a later row's).
             t.server.setReply("Public", "changePasswordjk", StubReply::json(QJsonObject{{"message", "error"}}));
             // The old password equals the one stored in SetUp. The new one again equals the row's
             // "abc123" plus "kandi".
             auto s = t.opened(std::make_shared<ChangePasswordViewController>(t.kit));
             uitest::type(s->oldPassword(), "oldpass1");
             uitest::type(s->oneAgree(), "abc123kandi");
             return {s->currentPassword(), tapping(s->submitBtn()), t.posted("Public", "changePasswordjk")};
         }},
        {"nickname", "老李",
         [](T& t) -> Form {
             auto s = std::make_shared<GeRenDataViewController>(t.kit);
             auto model = std::make_shared<MineModel>();
             model->role = QStringLiteral("农户");
             s->setMineM(model);
             t.opened(s);
             // Tapping the second section's first row brings up the nickname field with its
             // confirm button.
             EXPECT_TRUE(uitest::tap(s->tableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0))));
             return {s->textField(), tapping(s->confirmBtn()), t.posted("Public", "changeUnamejk")};
         }},
        {"signature", "种地",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<EdtiSignViewController>());
             return {s->textView(), tapping(s->sendItem()->view()), t.posted("Public", "changeIntrojk")};
         }},
        {"feedback", "很好用",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<IdeaViewController>());
             return {s->textView(), tapping(s->sendItem()->view()), t.posted("Zhuanti", "feedbackjk")};
         }},
        {"new product class", "玉米",
         [](T& t) -> Form {
             // An empty list reply is enough here, since only the new-class field is needed.
             t.server.setReply("Seeds", "gpListjk", StubReply::json(QJsonObject{{"list", QJsonArray{}}}));
             auto s = t.opened(std::make_shared<WoDeProductViewController>());
             EXPECT_TRUE(uitest::tap(s->bottomView()->buildBtn()));
             return {s->textField(), tapping(s->confirmBtn()), t.posted("Seeds", "addGroupjk")};
         }},
        {"product name", "丰麦", [&](T& t) { return productForm(t, true); }},
        {"product introduction", "抗寒", [&](T& t) { return productForm(t, false); }},
        {"news search", "玉米",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<ZiXunSearchViewController>());
             return {s->searchBar()->textField(), tapping(s->searchBar()->cancelButton()),
                     t.posted("Zhuanti", "searchNewsjk")};
         }},
        {"article comment", "说得好",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<CommentViewController>());
             return {s->textView(), tapping(s->sendItem()->view()), t.posted("News", "addCommentjk")};
         }},
        {"question title", "玉米叶子", [&](T& t) { return questionForm(t, true); }},
        {"question supplement", "三天了", [&](T& t) { return questionForm(t, false); }},
        {"answer to a question", "用多菌灵",
         [](T& t) -> Form {
             auto s = std::make_shared<WenDaXiangQingViewController>();
             s->setQuestion_id(QStringLiteral("q7"));
             t.opened(s);
             return {s->commentBar()->putView(), tapping(s->commentBar()->sendBtn()),
                     t.posted("Question", "addCommentjk")};
         }},
        {"reply to an answer", "谢谢",
         [](T& t) -> Form {
             auto s = std::make_shared<PingLunViewController>();
             s->setQuestion_id(QStringLiteral("q7"));
             s->setAnswer_id(QStringLiteral("a3"));
             s->setAnswerer_id(QStringLiteral("u9"));
             t.opened(s);
             return {s->commentBar()->putView(), tapping(s->commentBar()->sendBtn()),
                     t.posted("Question", "doReplyjk")};
         }},
        {"friend request", "我是老李",
         [](T& t) -> Form {
             auto s = t.opened(std::make_shared<FaSongMessageViewController>());
             return {s->textView(), [s] { return uitest::tapButton(QStringLiteral("发送"), s->view()); },
                     t.posted("Zhuanti", "sendRequestjk")};
         }},
        {"chat input", "你好",
         [](T& t) -> Form {
             // Opens a type-1 conversation with "10000002". Sending is checked in the engine's
             // "send" log rather than on the server.
             auto s = t.opened(std::make_shared<VLConversationViewController>(t.kit, 1, QStringLiteral("10000002")));
             return {s->inputTextView(), tapping(s->sendButton()), t.told("send")};
         }},
        {"discussion name", "周末",
         [](T& t) -> Form {
             // Seeds the discussion the settings screen reads, then clears its name field so the
             // row's typed text starts from empty.
             t.engine->discussions["diz-1"] =
                 std::make_shared<ZVDiscussion>("diz-1", "周末看地", "42", 2, QStringList{"42", "10000002"}, 0, 0);
             auto s = std::make_shared<ChatViewsKitConversationSettings>(t.kit, 2, QStringLiteral("diz-1"));
             t.opened(s);
             s->nameField()->setText(QString());
             return {s->nameField(), [s] { return uitest::tapButton(QStringLiteral("保存名称"), s->view()); },
                     t.told("rename")};
         }},
    };

    // Server log, engine log and HUD are cleared first, so a row only sees its own traffic.
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        server.clearLog();
        engine->log.clear();
        ui::ProgressHUD::reset();
        const Form form = screen.open(*this);
        ASSERT_TRUE(formstage::isOpen(form.input));
        formstage::type(form.input, QString::fromUtf8(screen.typed));
        QWidget* editor = formstage::editorOf(form.input);
        const auto text = [&form] { return formstage::textOf(form.input); };
        // A preedit string with no attributes and no commit string: shown in the editor, but not
        // in the text.
        QInputMethodEvent composing(QStringLiteral("kandi"), {});
        QApplication::sendEvent(editor, &composing);
        // Confirms the composition is not yet part of the field's text before the tap, so anything
        // received with "kandi" came from handing on the composition.
        ASSERT_EQ(text(), QString::fromUtf8(screen.typed)) << "the composition is not in the text yet";
        ASSERT_TRUE(form.tap());
        const QString received = form.received();
        EXPECT_TRUE(received.contains(QString::fromUtf8(screen.typed) + "kandi")) << received.toStdString();
        // Exactly one "kandi" rules out the composition being committed and also appended, or sent
        // twice.
        EXPECT_EQ(received.count(QStringLiteral("kandi")), 1) << received.toStdString();
    }
}

// A chat left without a press or a key (another screen pushed by code, a sign-out the server
// asked for) keeps the word still composed in its draft, with what was typed before it.
TEST_F(CompositionTest, AChatLeftByCodeKeepsTheWordBeingComposedInItsDraft)
{
    // Two ways the chat is left without a key or press. Each must still save "你好" followed by the
    // composed "nong".
    const struct {
        const char* name;
        std::function<void(CompositionTest&)> leave;
    } leaves[] = {
        {"another screen pushed by code",
         [](CompositionTest& t) { t.nav->pushViewController(std::make_shared<ui::ViewController>(), true); }},
        {"signed out once the server took a new password",
         [](CompositionTest& t) { mine::signOutToLogin(*t.kit, QStringLiteral("13812345678")); }},
    };
    for (const auto& leave : leaves) {
        SCOPED_TRACE(leave.name);
        auto chat = opened(std::make_shared<VLConversationViewController>(kit, 1, "10000002"));
        ui::TextView* input = chat->inputTextView();
        uitest::type(input, "你好");
        QInputMethodEvent composing(QStringLiteral("nong"), {});
        QApplication::sendEvent(input->editor(), &composing);
        // No draft exists before leaving, so the draft checked afterwards was written by the
        // leave.
        ASSERT_EQ(engine->draft(1, "10000002"), std::nullopt);
        leave.leave(*this);
        uitest::settle();
        EXPECT_FALSE(chat->isVisible());
        EXPECT_EQ(engine->draft(1, "10000002"), std::optional<QString>(QStringLiteral("你好nong")));
        // Clears the draft and drops the stack, then replaces the window's root. Whatever this
        // leave left on screen is gone, and the next leave starts from no draft again.
        engine->saveDraft(1, "10000002", QString());
        nav.reset();
        window()->setRootViewController(std::make_shared<ui::ViewController>());
        uitest::settle();
    }
}
