// A text a reader sees nothing of is no text: every form that sends what a person typed
// refuses it as it refuses an empty one, with its own words, and sends nothing.
#include "chatkit/ChatViewsKitEmoji.h"
#include "features/companies/UploadProductViewController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/QuestionCell.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/app/FormStage.h"
#include "tests/support/ui/Phone.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using editablefields::Entry;

// Each shows nothing to a reader, twice over (a name takes two characters at least).
struct Blank {
    // Shown in the scoped trace, so that a failure names the blank that caused it.
    const char* name;
    // Most rows hold two copies of one code point. The exceptions are the lone combining mark,
    // which is a single character, and the annotation marks, which are three different characters.
    QString text;
};

// Builds a fresh list on each call. The second test appends a row of real words to its own copy.
std::vector<Blank> blanks()
{
    // fromUcs4 takes a whole code point, so a value above 0xFFFF becomes a surrogate pair. For
    // example, 0xE0020 gives two QChars, and "twice" then gives four; the length check in the test
    // compares these UTF-16 counts.
    auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    auto twice = [one](char32_t c) { return one(c).repeated(2); };
    return {
        {"zero-width space", twice(0x200B)},
        {"word joiner", twice(0x2060)},
        {"byte order mark", twice(0xFEFF)},
        {"zero-width joiner", twice(0x200D)},
        {"soft hyphen", twice(0x00AD)},
        {"combining grapheme joiner", twice(0x034F)},
        {"Hangul filler", twice(0x3164)},
        {"Hangul choseong filler", twice(0x115F)},
        {"halfwidth Hangul filler", twice(0xFFA0)},
        {"braille blank", twice(0x2800)},
        {"Mongolian vowel separator", twice(0x180E)},
        {"right-to-left override", twice(0x202E)},
        {"tag space", twice(0xE0020)},
        {"variation selector", twice(0xFE0F)},
        {"spaces", QStringLiteral("  ")},
        {"ideographic space", twice(0x3000)},
        {"no-break space", twice(0x00A0)},
        {"a lone combining mark", QString(QChar(0x0301))},
        {"interlinear annotation marks", one(0xFFF9) + one(0xFFFA) + one(0xFFFB)},
        {"object replacement character", twice(0xFFFC)},
        {"a C1 control", twice(0x009C)},
    };
}

using BlankTextsTest = formstage::FormStageTest;
using formstage::editorOf;
using formstage::textOf;
using uitest::pickFromAlbum;

// Empties the field as a person does (all selected, deleted), then enters `text` as a
// phone's keyboard does: its input method commits it.
void enter(const Entry& entry, const QString& text)
{
    // A text field is emptied by the helper. In every other case the entry is read as a text view
    // and emptied by hand.
    if (auto* field = std::get_if<ui::TextField*>(&entry)) {
        uitest::clearText(*field);
    } else {
        auto* view = std::get<ui::TextView*>(entry);
        view->becomeFirstResponder();
        // Select-all followed by a single Backspace removes the whole content in one deletion, as
        // a person would.
        view->editor()->selectAll();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(view->editor(), &del);
    }
    // The text arrives as an input-method commit with no preedit rather than as key presses, so
    // characters that no key produces can still be entered.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(editorOf(entry), &commit);
    uitest::settle();
}

// A form that sends what a person typed: where the text goes, how the person sends it,
// and what the form says of an empty text (none: its button stays off and nothing shows).
struct Form {
    const char* name;
    // Shows the form and returns the entry that the blank goes into. The test asserts that this
    // entry is open before using it.
    std::function<Entry(BlankTextsTest&)> open;
    // Sends the form as a person would. For forms whose send control is expected to be off, it
    // checks that the control is disabled and then taps it anyway.
    std::function<void(BlankTextsTest&)> submit;
    // The HUD text expected after sending; it is left empty for forms that show nothing.
    QString emptyMessage;
    // The friend request goes with its own words in place of an empty text.
    QString sentInstead = {};
};

// A missing bar item counts as a failed tap instead of being dereferenced.
bool tapItem(ui::BarButtonItem* item) { return item && uitest::tap(item->view()); }

// Most forms open through the shared editable-field table. The question, answer, reply, product
// upload, sign-up and chat forms set up their own screens here.
std::vector<Form> forms()
{
    using editablefields::onKitScreen;
    using editablefields::onScreen;
    const std::vector<editablefields::Field> fields = editablefields::allFields();
    // Finds a field by name in allFields(). An unknown name records a test failure and returns an
    // empty function.
    auto field = [&](const char* name) {
        for (const auto& f : fields)
            if (std::string(f.name) == name)
                return f.open;
        ADD_FAILURE() << "no field " << name;
        return std::function<Entry(editablefields::Stage&)>();
    };
    // Adapts an editable-field opener to the test's signature. The fixture is passed where a Stage
    // is expected.
    auto open = [](std::function<Entry(editablefields::Stage&)> f) { return [f](BlankTextsTest& t) { return f(t); }; };
    // All chat forms open the same conversation (1, "10000002") and differ only in how they send.
    // The send step acts on the visible conversation screen, not on the object that open created.
    auto chat = [](const char* how, std::function<void(VLConversationViewController*)> send) {
        return Form{how,
                    [](BlankTextsTest& t) -> Entry {
                        auto vc = std::make_shared<VLConversationViewController>(t.chatKit(), 1, "10000002");
                        t.showInNavigation(vc);
                        return vc->inputTextView();
                    },
                    [send](BlankTextsTest&) {
                        auto* vc = uitest::visibleControllerAs<VLConversationViewController>();
                        ASSERT_TRUE(vc);
                        send(vc);
                    },
                    {}};
    };
    // blankName decides which of the two product fields gets the blank. The other field is filled
    // with real text and an album picture is picked, so the blank field is the only thing missing.
    auto upload = [](bool blankName) {
        return [blankName](BlankTextsTest& t) -> Entry {
            auto form = std::make_shared<UploadProductViewController>();
            t.showInNavigation(form);
            pickFromAlbum(form.get());
            if (blankName) {
                uitest::type(form->textView(), "抗寒抗倒伏");
                return form->productField();
            }
            uitest::type(form->productField(), "丰麦一号");
            return form->textView();
        };
    };
    // The upload screen sends through its right bar item.
    auto tapUpload = [](BlankTextsTest&) {
        auto* form = uitest::visibleControllerAs<UploadProductViewController>();
        ASSERT_TRUE(form && tapItem(form->navigationItem()->rightBarButtonItem().get()));
    };
    return {
        {"discussion name", open(field("discussion name")),
         [](BlankTextsTest&) { ASSERT_TRUE(uitest::tapButton(QStringLiteral("保存名称"))); },
         QStringLiteral("请输入讨论组名称")},
        {"question",
         [](BlankTextsTest& t) -> Entry {
             auto vc = std::make_shared<QuestionViewController>();
             t.showInNavigation(vc);
             // Waits for the pending replies before reading the cell. If the cell is still
             // missing, the entry returned is a null text view.
             EXPECT_TRUE(uitest::waitForRepliesHandled());
             return vc->questionCell() ? vc->questionCell()->questionTextView() : nullptr;
         },
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<QuestionViewController>();
             ASSERT_TRUE(vc && vc->questionCell());
             ASSERT_TRUE(uitest::tap(vc->questionCell()->submitBtn()));
         },
         QStringLiteral("请描述您的问题！")},
        {"answer",
         [](BlankTextsTest& t) -> Entry {
             auto vc = std::make_shared<WenDaXiangQingViewController>();
             vc->setQuestion_id("31");
             t.showInNavigation(vc);
             return vc->commentBar()->putView();
         },
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<WenDaXiangQingViewController>();
             ASSERT_TRUE(vc);
             // These forms refuse a blank by keeping their send control disabled. The control is
             // still tapped, to show that the tap sends nothing.
             EXPECT_FALSE(vc->commentBar()->sendBtn()->isEnabled());
             uitest::tap(vc->commentBar()->sendBtn());
         },
         {}},
        {"reply",
         [](BlankTextsTest& t) -> Entry {
             auto vc = std::make_shared<PingLunViewController>();
             vc->setQuestion_id("31");
             vc->setAnswer_id("7");
             t.showInNavigation(vc);
             return vc->commentBar()->putView();
         },
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<PingLunViewController>();
             ASSERT_TRUE(vc);
             EXPECT_FALSE(vc->commentBar()->sendBtn()->isEnabled());
             uitest::tap(vc->commentBar()->sendBtn());
         },
         {}},
        {"article comment",
         open(field("article comment")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<CommentViewController>();
             ASSERT_TRUE(vc);
             // The article comment screen keeps its send item disabled, and the item is tapped
             // through the null-tolerant helper.
             EXPECT_FALSE(vc->sendItem()->isEnabled());
             tapItem(vc->sendItem());
         },
         {}},
        {"news search", open(field("news search")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<ZiXunSearchViewController>();
             // On this screen the search bar's cancel button is the control that submits. With a
             // blank, it must show the empty-search message.
             ASSERT_TRUE(vc && uitest::tap(vc->searchBar()->cancelButton()));
         },
         QStringLiteral("请输入搜索内容!")},
        // It searches as the person types.
        {"company search", open(field("company search")), [](BlankTextsTest&) {}, {}},
        {"nickname",
         open(field("nickname")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<GeRenDataViewController>();
             ASSERT_TRUE(vc);
             // The nickname screen's confirm button must stay disabled for a blank.
             EXPECT_FALSE(vc->confirmBtn()->isEnabled());
             uitest::tap(vc->confirmBtn());
         },
         {}},
        {"signature",
         open(field("signature")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<EdtiSignViewController>();
             ASSERT_TRUE(vc);
             EXPECT_FALSE(vc->sendItem()->isEnabled());
             tapItem(vc->sendItem());
         },
         {}},
        {"feedback",
         open(field("feedback")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<IdeaViewController>();
             ASSERT_TRUE(vc);
             EXPECT_FALSE(vc->sendItem()->isEnabled());
             tapItem(vc->sendItem());
         },
         {}},
        {"new product class",
         open(field("new product class")),
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<WoDeProductViewController>();
             ASSERT_TRUE(vc);
             EXPECT_FALSE(vc->confirmBtn()->isEnabled());
             uitest::tap(vc->confirmBtn());
         },
         {}},
        {"product name", upload(true), tapUpload, QStringLiteral("请完善产品信息，再进行上传！")},
        {"product description", upload(false), tapUpload, QStringLiteral("请完善产品信息，再进行上传！")},
        {"friend request",
         open(field("friend request")),
         [](BlankTextsTest&) { ASSERT_TRUE(uitest::tapButton(QStringLiteral("发送"))); },
         {},
         QStringLiteral("请求添加你为好友！")},
        {"sign-up name",
         [](BlankTextsTest& t) -> Entry {
             auto vc = std::make_shared<RegisnViewController>();
             t.showInNavigation(vc);
             // The phone number and password are filled in, so the name field is the only field
             // left blank.
             uitest::type(vc->phoneField(), "13912345678");
             uitest::type(vc->pwdField(), "secret1");
             return vc->nameField();
         },
         [](BlankTextsTest&) {
             auto* vc = uitest::visibleControllerAs<RegisnViewController>();
             ASSERT_TRUE(vc && uitest::tap(vc->regisnBtn()));
             // Besides the message, a refused sign-up must not present the next screen.
             EXPECT_FALSE(vc->presentedViewController()) << "the code screen opened";
         },
         QStringLiteral("密码长度应在6到15位之间!")},
        chat("chat, Return", [](VLConversationViewController* vc) { uitest::type(vc->inputTextView(), "\n"); }),
        chat("chat, 发送", [](VLConversationViewController* vc) { ASSERT_TRUE(uitest::tap(vc->sendButton())); }),
        chat("chat, the emoji board's 发送",
             [](VLConversationViewController* vc) {
                 // The emoji board is opened first so that its own send button can be reached.
                 ASSERT_TRUE(uitest::tap(vc->emojiButton()));
                 ASSERT_TRUE(uitest::tap(vc->emojiBoard()->sendButton()));
             }),
    };
}

}  // namespace

// Every blank × every form that sends what a person typed: nothing goes to the server or
// the chat engine, and the form says what it says of an empty text.
TEST_F(BlankTextsTest, ATextThatShowsNothingIsRefusedByEveryFormAsAnEmptyOne)
{
    // The forms are built once. Each blank then reopens its form through open, so every pair
    // starts on a newly shown screen.
    const std::vector<Form> all = forms();
    for (const Form& form : all) {
        for (const Blank& blank : blanks()) {
            SCOPED_TRACE(std::string(form.name) + ", " + blank.name);
            const Entry entry = form.open(*this);
            ASSERT_TRUE(formstage::isOpen(entry));
            ASSERT_TRUE(uitest::waitForRepliesHandled());
            // The server log, chat log and HUD are cleared only after the form is open, because
            // opening may send requests of its own. Only what the blank's submission causes is
            // counted.
            server.clearLog();
            engine->log.clear();
            ui::ProgressHUD::reset();

            enter(entry, blank.text);
            // A text view reads a no-break space back as a space.
            ASSERT_EQ(textOf(entry).size(), blank.text.size()) << "the field took the text as typed";
            // Submission comes after the length check, so a refusal cannot come from the field
            // having dropped characters.
            form.submit(*this);
            ASSERT_TRUE(uitest::waitForRepliesHandled());

            // The chat engine's send and rename logs are checked for every form, not only for the
            // chat forms.
            EXPECT_EQ(engine->logged("send"), QStringList()) << "sent in the chat";
            EXPECT_EQ(engine->logged("rename"), QStringList()) << "a discussion renamed";
            // Only the friend request has a sentInstead text. It must send exactly one
            // sendRequestjk request whose "verify" field is that text. Every other form must send
            // no request at all.
            if (form.sentInstead.isEmpty()) {
                EXPECT_EQ(server.requestCount(), 0) << "a request went to the server";
            } else {
                const auto sent = server.requestsFor("Zhuanti", "sendRequestjk");
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent.front().json.toObject().value("verify").toString(), form.sentInstead);
            }
            // A form with its own message must leave that message as the last HUD text. A form
            // with neither a message nor a replacement text must leave the HUD history empty, and
            // the friend request gets no HUD check.
            if (!form.emptyMessage.isEmpty()) {
                EXPECT_EQ(ui::ProgressHUD::lastText(), form.emptyMessage);
            } else if (form.sentInstead.isEmpty()) {
                EXPECT_EQ(ui::ProgressHUD::history().size(), 0u) << ui::ProgressHUD::lastText().toStdString();
            }
            // Loose fields are released and the root is replaced with a bare screen, so the next
            // pair opens on an empty window.
            releaseLooseFields();
            window()->setRootViewController(std::make_shared<ui::ViewController>());
            uitest::settle();
        }
    }
}

// What may be left empty and shows nothing is kept and sent as nothing: a question's
// detail goes as an empty one, and a chat left with only blanks in its input keeps no
// draft (its row would show "[草稿]" and nothing after it). Letters go as typed.
TEST_F(BlankTextsTest, AnOptionalTextThatShowsNothingIsKeptAndSentAsNothing)
{
    // The blanks plus one row of real words: a control case that must pass through unchanged.
    std::vector<Blank> rows = blanks();
    rows.push_back({"words", QStringLiteral("去年也有")});
    QJsonArray tags;
    // The tag ids come from the array's size before each append, so 小麦 gets 100 and 水稻 gets 101.
    for (const char* name : {"小麦", "水稻"})
        tags.append(QJsonObject{{"tagid", QString::number(tags.size() + 100)}, {"tagname", name}});
    // The tag request is stubbed, so the question screen gets exactly the two tags waited for
    // below.
    server.setReply("Question", "myFocusjk",
                    farmlink::test::StubReply::json(QJsonObject{{"message", "ok"}, {"tag", tags}}));
    for (const Blank& row : rows) {
        SCOPED_TRACE(row.name);
        // words marks the control row. For that row, both the detail and the draft are expected to
        // equal the typed text.
        const bool words = row.text == QStringLiteral("去年也有");
        {
            auto vc = std::make_shared<QuestionViewController>();
            showInNavigation(vc);
            ASSERT_TRUE(uitest::waitFor([&] { return vc->flagArray().size() == 2 && vc->questionCell(); }));
            uitest::settle();
            ASSERT_TRUE(uitest::tapButton(QStringLiteral("小麦")));
            QuestionCell* cell = vc->questionCell();
            uitest::type(cell->questionTextView(), "玉米叶子发黄");
            // The title gets real text, and only the optional detail gets the row's text.
            enter(cell->replenishTextView(), row.text);
            // The log is cleared after the setup typing, so the first addQuestionjk request found
            // is the submission's.
            server.clearLog();
            ASSERT_TRUE(uitest::tap(cell->submitBtn()));
            ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Question", "addQuestionjk").empty(); }));
            const QJsonObject body = server.requestsFor("Question", "addQuestionjk").front().json.toObject();
            // A blank detail goes to the server as an empty string, not as the typed characters.
            EXPECT_EQ(body.value("detail").toString(), words ? row.text : QString()) << "the question's detail";
            EXPECT_EQ(body.value("title").toString(), QStringLiteral("玉米叶子发黄"));
            ASSERT_TRUE(uitest::waitForRepliesHandled());
        }
        {
            auto vc = std::make_shared<VLConversationViewController>(chatKit(), 1, "10000002");
            auto nav = showInNavigation(vc);
            enter(vc->inputTextView(), row.text);
            // Pushing another screen takes the conversation out of view, and the test expects the
            // draft to be decided by then.
            nav->pushViewController(std::make_shared<ui::ViewController>(), false);
            uitest::settle();
            // draft() gives nullopt when no draft is kept. The blank rows must leave none, and the
            // words row must leave exactly what was typed.
            EXPECT_EQ(engine->draft(1, "10000002"), words ? std::optional<QString>(row.text) : std::nullopt)
                << "the chat's draft";
            // Saves an empty draft for the conversation before the next row is entered.
            engine->saveDraft(1, "10000002", QString());
        }
        ui::ProgressHUD::reset();
        releaseLooseFields();
        window()->setRootViewController(std::make_shared<ui::ViewController>());
        uitest::settle();
    }
}
