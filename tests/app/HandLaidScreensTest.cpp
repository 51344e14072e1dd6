// Every screen laid out by hand (controls at running positions on its own view) lets a
// person reach its last control on the small phone (320 x 568) as on the usual one
// (375 x 667), with its longest content and the keyboard up: the control fits above the keyboard, or a scroll brings it
// there. The field being edited is never under the keyboard either. Its last text is read to the end the same way.
#include "features/account/ForgetViewController.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/YanZhengViewController.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/SearchViewController.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/TuJiDetailViewController.h"
#include "features/companies/UploadProductViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/MineModel.h"
#include "features/mine/SettingTableController.h"
#include "features/mine/WoDeViewController.h"
#include "features/news/CommentViewController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "features/tools/PriceModels.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenReach.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using uitest::collectControls;
using uitest::reachable;
using uitest::seenPart;

// One screen under test, filled in positionally in screens(). In {"sign-up", make, true, nullptr,
// true}, the third and fifth values are ownStack and ownHeader.
struct Screen {
    const char* name;
    // Called on every open, so each test and phone size gets a new screen.
    std::function<ui::ViewControllerPtr()> make;
    bool ownStack = true;                                      // false: shown alone over the window, as when presented
    std::function<bool(ui::ViewController*)> ready = nullptr;  // filled in once its reply came
    bool ownHeader = false;  // draws its bar itself: the login's stack, bar hidden, pushes it
    std::function<void(ui::ViewController*)> act = nullptr;  // what a person does first, its fields filled
};

// A 25-character phrase repeated 40 times: 1000 characters, put into every editable field and into
// long model values.
const QString kLong = QStringLiteral("东北黑土地玉米高产栽培技术要点与病虫害防治经验分享").repeated(40);
// The longest nickname the sign-up form keeps (32 characters).
const QString kLongestName = QStringLiteral("黑龙江省五常市稻花香大米种植专业合作社").repeated(2).left(32);
// The longest signature the signature form keeps (100 characters).
const QString kLongestSign = QStringLiteral("种了二十年玉米，").repeated(13).left(100);

// The phones the screens are laid out for.
const ui::Size kScreens[] = {{375, 667}, {320, 568}};

// Runs once for each size in kScreens.
class HandLaidScreensTest : public KitTest, public testing::WithParamInterface<ui::Size> {
protected:
    void SetUp() override
    {
        // The screen size is set before KitTest::SetUp, so whatever that fixture builds already
        // sees the phone under test.
        ui::Window::setMainScreenSize(GetParam());
        KitTest::SetUp();
        ui::Keyboard::reset();
    }
    void TearDown() override
    {
        endEditing();
        KitTest::TearDown();
        // Restores the first size, 375 x 667, so tests that come later start on the usual phone.
        ui::Window::setMainScreenSize(kScreens[0]);
    }
    // Called before each screen so that a first responder or keyboard left by the previous screen
    // does not change the next screen's measurements.
    static void endEditing()
    {
        if (ui::View* fr = ui::View::currentFirstResponder())
            fr->resignFirstResponder();
        ui::Keyboard::reset();
        uitest::settle();
    }

    std::vector<Screen> screens()
    {
        // A copy of the kit pointer, so the make lambdas capture it rather than this.
        auto k = kit;
        return {
            {"login", [] { return std::make_shared<LoginViewController>(); }},
            {"sign-up", [] { return std::make_shared<RegisnViewController>(); }, true, nullptr, true},
            {"sign-up code", [] { return std::make_shared<YanZhengViewController>(); }, true, nullptr, true},
            {"forgotten password", [] { return std::make_shared<ForgetViewController>(); }},
            {"new password", [] { return std::make_shared<GetBackPasswordViewController>(); }},
            {"password change", [k] { return std::make_shared<ChangePasswordViewController>(k); }},
            {"signature", [] { return std::make_shared<EdtiSignViewController>(); }},
            {"feedback", [] { return std::make_shared<IdeaViewController>(); }},
            {"article comment", [] { return std::make_shared<CommentViewController>(); }},
            {"friend request", [] { return std::make_shared<FaSongMessageViewController>(); }},
            {"product upload", [] { return std::make_shared<UploadProductViewController>(); }},
            {"picture with its description",
             [] {
                 // Shown alone over the window (ownStack false), so open reports no bar for it.
                 auto vc = std::make_shared<TuJiDetailViewController>();
                 vc->setDetail(kLong);
                 return vc;
             },
             false},
            {"question detail, answering",
             [] {
                 auto vc = std::make_shared<WenDaXiangQingViewController>();
                 vc->setQuestion_id("7");
                 return vc;
             }},
            {"an answer's replies, replying",
             [] {
                 auto vc = std::make_shared<PingLunViewController>();
                 vc->setQuestion_id("7");
                 vc->setAnswer_id("70");
                 return vc;
             }},
            {"price details",
             [] {
                 auto vc = std::make_shared<JiaGeXiangQingViewController>();
                 auto m = std::make_shared<MarketGroupModel>();
                 // The chained assignment puts kLong into both the crop name and the market name.
                 m->cropname = m->market = kLong;
                 m->ID = m->mid = "1";
                 vc->setMarketGroupM(m);
                 return vc;
             }},
            {"settings", [k] { return std::make_shared<SettingTableController>(k); }},
            {"company profile",
             [k] {
                 auto vc = std::make_shared<GeRenDataViewController>(k);
                 auto model = std::make_shared<MineModel>();
                 model->role = QStringLiteral("商家");
                 model->name = model->qianming = model->tel = kLong;
                 vc->setMineM(model);
                 return vc;
             }},
        };
    }

    // Opens `s` (on a stack of its own, or alone), every field holding the longest text
    // it keeps. Returns whether the screen has a bar above it.
    bool open(const Screen& s, ui::ViewControllerPtr& vc)
    {
        // Each call rebuilds the screen from s.make; vc is returned through the reference so the
        // caller can inspect it.
        vc = s.make();
        bool bar = false;
        // A screen on its own stack has a bar unless that stack hides it; a screen shown alone
        // never has one.
        if (s.ownStack)
            bar = !showInNavigation(vc)->isNavigationBarHidden();
        else
            show(vc);
        uitest::settle();
        // Screens without an act get their reply from being shown, so the wait happens here.
        // Screens with an act get it from what act does, so they wait after it.
        if (s.ready && !s.act) {
            EXPECT_TRUE(uitest::waitFor([&] { return s.ready(vc.get()); })) << "its reply never showed";
        }
        std::vector<ui::View*> controls;
        collectControls(vc->view(), controls);
        // Only TextFields and editable TextViews are filled; read-only text views keep what the
        // screen put in them.
        for (ui::View* c : controls) {
            if (auto* f = dynamic_cast<ui::TextField*>(c))
                f->setText(kLong);
            else if (auto* t = dynamic_cast<ui::TextView*>(c); t && t->isEditable())
                t->setText(kLong);
        }
        uitest::settle();
        // act runs after the fill so its own input wins: the search screen clears the kLong put in
        // its field and types a phone number.
        if (s.act) {
            s.act(vc.get());
            if (s.ready) {
                EXPECT_TRUE(uitest::waitFor([&] { return s.ready(vc.get()); })) << "its reply never showed";
            }
        }
        return bar;
    }
};

}  // namespace

TEST_P(HandLaidScreensTest, TheLastControlIsReachedWithTheKeyboardUp)
{
    for (const Screen& s : screens()) {
        SCOPED_TRACE(s.name);
        endEditing();
        ui::ViewControllerPtr vc;
        const bool bar = open(s, vc);
        ui::View* last = uitest::lastControl(vc->view());
        ASSERT_NE(last, nullptr);
        // A form: the keyboard up, as while its first field is edited.
        std::vector<ui::View*> controls;
        collectControls(vc->view(), controls);
        // Only the first control that can take focus is made first responder; once the keyboard is
        // visible, the condition skips the rest.
        for (ui::View* c : controls)
            if (!ui::Keyboard::isVisible() && c->canBecomeFirstResponder())
                c->becomeFirstResponder();
        uitest::settle();
        const QRect seen = seenPart(bar);
        // Scrolls the last control into the part left visible by the bar and keyboard, then checks
        // that it is actually reachable there.
        uitest::scrollToShow(last, seen);
        EXPECT_TRUE(reachable(last, seen)) << last->metaObject()->className();
    }
}

// Each field of each screen, when edited, shows above the keyboard (the screen moves it
// there itself, or it fits).
TEST_P(HandLaidScreensTest, TheFieldBeingEditedIsNeverUnderTheKeyboard)
{
    for (const Screen& s : screens()) {
        SCOPED_TRACE(s.name);
        endEditing();
        ui::ViewControllerPtr vc;
        const bool bar = open(s, vc);
        std::vector<ui::View*> controls;
        collectControls(vc->view(), controls);
        // Each focusable control takes the focus in turn, and the keyboard must be up before its
        // position is checked.
        for (ui::View* c : controls) {
            if (!c->canBecomeFirstResponder())
                continue;
            ASSERT_TRUE(c->becomeFirstResponder());
            uitest::settle();
            ASSERT_TRUE(ui::Keyboard::isVisible());
            // Its first line, where the caret of a long text starts, shows.
            EXPECT_TRUE(reachable(c, seenPart(bar), 40)) << c->metaObject()->className();
        }
    }
}

// Each text of each screen, its longest content in, is read to its end: the label holds
// its whole text and shows its last line (a scroll brings it there) with nothing over it.
TEST_P(HandLaidScreensTest, EveryTextIsReadToItsEnd)
{
    farmlink::test::FakeApiServer server;
    ASSERT_TRUE(server.start());
    // The main API host is saved so the last lines can point it back after the server stops.
    const QString previousHost = pf::Config::shared().mainApiHost();
    pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
    // These replies carry the longest name and signature the forms keep, so each label under test
    // holds the most it can.
    server.setReply("Profile", "homepagejk",
                    farmlink::test::StubReply::json(QJsonObject{{"tainfo", QJsonObject{{"id", "10000002"},
                                                                                       {"name", kLongestName},
                                                                                       {"role", "农户"},
                                                                                       {"vNum", "5"},
                                                                                       {"qianming", kLongestSign},
                                                                                       {"dingyue_count", "4"},
                                                                                       {"focus_count", "7"},
                                                                                       {"fans_count", "9"},
                                                                                       {"points", "860"},
                                                                                       {"ask_count", "12"},
                                                                                       {"answer_count", "3"}}}}));
    server.setReply("Profile", "userInfojk",
                    farmlink::test::StubReply::json(QJsonObject{{"message", "ok"},
                                                                {"myinfo", QJsonObject{{"id", "10000001"},
                                                                                       {"name", kLongestName},
                                                                                       {"role", "农户"},
                                                                                       {"vNum", "3"},
                                                                                       {"qianming", "种地三十年"},
                                                                                       {"dingyue_count", "5"},
                                                                                       {"focus_count", "12"},
                                                                                       {"fans_count", "8"},
                                                                                       {"points", "260"}}}}));
    server.setReply(
        "Profile", "companyjk",
        farmlink::test::StubReply::json(QJsonObject{{"aa", QJsonObject{{"name", kLongestName},
                                                                       {"role", "商家"},
                                                                       {"level", "2"},
                                                                       {"location", "黑龙江省哈尔滨市五常市"},
                                                                       {"fans", "35"},
                                                                       {"points", "120"}}}}));
    server.setReply(
        "Seeds", "seedTopjk",
        farmlink::test::StubReply::json(QJsonObject{{"product", QJsonObject{{"product_titlebar_title", kLongestName},
                                                                            {"product_role", "商家"},
                                                                            {"product_fans", "35"}}}}));
    server.setReply("Zhuanti", "searchFriedndjk",
                    farmlink::test::StubReply::json(QJsonObject{
                        {"userinfo", QJsonObject{{"uid", "10000003"}, {"uname", kLongestName}, {"isfriend", false}}}}));
    // The screens that follow are opened only here; each waits on its ready check because its
    // labels fill from the replies above.
    std::vector<Screen> all = screens();
    auto k = kit;
    all.push_back({"a person's home page, the longest name and signature",
                   [k] {
                       auto vc = std::make_shared<GeRenZhuYeViewController>(k);
                       vc->setUid("10000001");
                       vc->setTaid("10000002");
                       return vc;
                   },
                   true,
                   [](ui::ViewController* vc) {
                       return static_cast<GeRenZhuYeViewController*>(vc)->guanZhuButton() != nullptr;
                   }});
    all.push_back(
        {"the mine tab, the longest name", [k] { return std::make_shared<WoDeViewController>(k); }, true,
         [](ui::ViewController* vc) { return static_cast<WoDeViewController*>(vc)->tableView() != nullptr; }});
    all.push_back(
        {"a company's home page, the longest name",
         [k] {
             auto vc = std::make_shared<QiYeZhuYeViewController>(k);
             vc->setCid("8001");
             vc->setUid("10000001");
             return vc;
         },
         true, [](ui::ViewController* vc) { return static_cast<QiYeZhuYeViewController*>(vc)->qiYeM() != nullptr; }});
    all.push_back({"a product's home page, the longest name",
                   [] {
                       auto vc = std::make_shared<ChanPinHomeViewController>();
                       vc->setID("5");
                       return vc;
                   },
                   true,
                   [](ui::ViewController* vc) {
                       return static_cast<ChanPinHomeViewController*>(vc)->ChanPinInfoM() != nullptr;
                   }});
    // The search screen counts as ready once friendView shows the person found for the typed
    // number.
    Screen search{
        "a phone number's search, the longest name found", [k] { return std::make_shared<SearchViewController>(k); },
        true,
        [](ui::ViewController* vc) { return uitest::isShown(static_cast<SearchViewController*>(vc)->friendView()); }};
    search.act = [](ui::ViewController* vc) {
        ui::TextField* field = static_cast<SearchViewController*>(vc)->searchBar()->textField();
        field->setText(QString());
        uitest::type(field, "13800000002");
    };
    all.push_back(search);
    for (const Screen& s : all) {
        SCOPED_TRACE(s.name);
        endEditing();
        ui::ViewControllerPtr vc;
        bool bar = open(s, vc);
        // The keyboard goes down after opening, so the text checks measure the screen without it.
        endEditing();
        // A screen that draws its own header but was pushed on a stack with a visible bar has that
        // bar hidden, so the seen part is the one the screen shows in use.
        if (s.ownHeader && bar) {
            vc->navigationController()->setNavigationBarHidden(true, false);
            uitest::settle();
            bar = false;
        }
        std::vector<ui::Label*> texts;
        uitest::collectTexts(vc->view(), texts);
        for (ui::Label* text : texts)
            EXPECT_TRUE(uitest::readsToTheEnd(text, seenPart(bar))) << text->text().left(20).toStdString();
    }
    server.stop();
    pf::Config::shared().setHost(pf::Config::kMainApi, previousHost);
}

// Names the instances after the phone size, for example "375x667" and "320x568".
INSTANTIATE_TEST_SUITE_P(Phones, HandLaidScreensTest, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<ui::Size>& info) {
                             return std::to_string(int(info.param.width)) + "x" +
                                    std::to_string(int(info.param.height));
                         });
