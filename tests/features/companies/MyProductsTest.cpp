// A merchant's products against a FakeApiServer: the class list, a new class with its
// name bar over the keyboard, the drop-downs of the upload form, and the upload chain
// through the service and the sandbox's object store.

#include "features/companies/MoreViewController.h"
#include "features/companies/ProductClassChooser.h"
#include "features/companies/UploadProductViewController.h"
#include "features/companies/WoDeProductViewController.h"
#include "platform/media/Photos.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/companies/CompanyFixture.h"
#include "tests/support/OwnFiles.h"
#include "tests/support/ui/Phone.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace companytest {
namespace {

// Builds a class-list reply: count classes with pfid 71 + i, name 分类i and imageCount 3 + i, and
// kinds kinds with bid 301 + i and name 品种i. Class 1 is thus pfid 72 with 4 pictures.
QJsonObject classes(int count, int kinds)
{
    QJsonArray pf, pz;
    for (int i = 0; i < count; ++i)
        pf.append(QJsonObject{{"pfid", QString::number(71 + i)},
                              {"pfname", QStringLiteral("分类%1").arg(i)},
                              {"pfimage", ""},
                              {"imageCount", QString::number(3 + i)}});
    for (int i = 0; i < kinds; ++i)
        pz.append(QJsonObject{{"bid", QString::number(301 + i)}, {"bname", QStringLiteral("品种%1").arg(i)}});
    return QJsonObject{{"message", "ok"}, {"pfenlei", pf}, {"pz", pz}};
}

// A finger tap at a point of the window.
void tapAt(ui::Window* window, ui::Point p)
{
    // Clicks at the window point truncated to whole pixels, then lets the UI settle.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(int(p.x), int(p.y)));
    uitest::settle();
}

class MyProductsTest : public CompanyScreenTest {
protected:
    // Resets the keyboard before the base teardown so a keyboard shown in one test does not start
    // the next test raised.
    void TearDown() override
    {
        ui::Keyboard::reset();
        CompanyScreenTest::TearDown();
    }
    // setReply also answers every later class-list request, such as reloads. The wait ends once
    // the first refresh is over. A timed-out wait only fails the expectation and still returns the
    // screen.
    std::shared_ptr<WoDeProductViewController> open(const QJsonObject& reply)
    {
        server.setReply("Seeds", "gpListjk", StubReply::json(reply));
        auto screen = push(std::make_shared<WoDeProductViewController>());
        EXPECT_TRUE(uitest::waitFor([&] { return !screen->tableView()->refreshHeader()->isRefreshing(); }));
        return screen;
    }
    // The form the upload button presents.
    UploadProductViewController* openForm(const std::shared_ptr<WoDeProductViewController>& screen)
    {
        EXPECT_TRUE(uitest::tap(screen->bottomView()->uploadBtn()));
        uitest::settle();
        // The form arrives inside a presented navigation stack. The result is null when nothing,
        // or something else, is presented.
        auto* stack = dynamic_cast<ui::NavigationController*>(nav->presentedViewController().get());
        return stack ? dynamic_cast<UploadProductViewController*>(stack->topViewController().get()) : nullptr;
    }
};

TEST_F(MyProductsTest, ClassesListWithTheirCountsAndOpenTheirProducts)
{
    auto screen = open(classes(2, 1));
    EXPECT_EQ(screen->navigationItem()->title(), "我的产品");
    // The class list is requested by the signed-in user's uid.
    EXPECT_EQ(server.requestsFor("Seeds", "gpListjk").front().queryValue("uid"), kUid);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(screen->promptLabel()->isHidden());
    auto* cell = dynamic_cast<ProdutClassCell*>(screen->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameLabel()->text(), "分类1");
    // Class 1 has imageCount 4, shown followed by 张.
    EXPECT_EQ(cell->detailLab()->text(), "4张");
    ASSERT_TRUE(uitest::tapRow(screen->tableView(), {0, 1}));
    auto* more = topAs<MoreViewController>();
    ASSERT_NE(more, nullptr);
    // The row opens the class's list by its pfid, 72.
    EXPECT_EQ(more->gid(), "72");

    // "产品认证" does nothing.
    nav->popViewControllerAnimated(false);
    uitest::settle();
    ASSERT_TRUE(uitest::tap(screen->bottomView()->authBtn()));
    EXPECT_EQ(top(), screen.get());
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    // With both lists empty, the table clears and the prompt says no products were uploaded.
    server.setReply("Seeds", "gpListjk", StubReply::json(classes(0, 0)));
    ASSERT_TRUE(uitest::pullToRefresh(screen->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->productClassArray().empty(); }));
    EXPECT_FALSE(screen->promptLabel()->isHidden());
    EXPECT_EQ(screen->promptLabel()->text(), "还未上传产品！");
}

// A class list that failed or came without its lists leaves the classes shown and says
// so; one cut at the reply bound shows its first rows and says that only they show.
TEST_F(MyProductsTest, AFailedOrCutClassListSaysSo)
{
    auto screen = open(classes(2, 1));
    // Each case refreshes the list and waits for its HUD. A 500 or a reply without lists keeps the
    // two rows shown; 12,000 classes show their first 10,000.
    const struct {
        const char* name;
        StubReply reply;
        size_t rows;
        const char* hud;
    } cases[] = {
        {"HTTP 500", StubReply::raw("down", "text/html", 500), 2, "获取失败"},
        {"nothing", StubReply::json(QJsonObject{}), 2, "获取失败"},
        {"12,000 classes", StubReply::json(classes(12000, 1)), 10000, "只显示前10000条！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the last HUD text so the wait below sees this refresh's message, not the previous
        // case's.
        ui::ProgressHUD::reset();
        server.setReply("Seeds", "gpListjk", c.reply);
        ASSERT_TRUE(uitest::pullToRefresh(screen->tableView()));
        ASSERT_TRUE(uitest::waitFor([&] {
            return !screen->tableView()->refreshHeader()->isRefreshing() && !ui::ProgressHUD::lastText().isEmpty();
        }));
        EXPECT_EQ(screen->productClassArray().size(), c.rows);
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), int(c.rows));
        EXPECT_EQ(ui::ProgressHUD::lastText(), c.hud);
    }
}

TEST_F(MyProductsTest, NewClassOnlyFromARecordWithItsId)
{
    auto screen = open(classes(0, 0));
    EXPECT_FALSE(screen->promptLabel()->isHidden());
    // Confirm stays off while the name field is empty and comes on with any text.
    EXPECT_FALSE(screen->confirmBtn()->isEnabled());
    ASSERT_TRUE(uitest::tap(screen->bottomView()->buildBtn()));
    EXPECT_TRUE(screen->textField()->isFirstResponder());
    uitest::type(screen->textField(), "玉米良种");
    EXPECT_TRUE(screen->confirmBtn()->isEnabled());
    uitest::clearText(screen->textField());
    EXPECT_FALSE(screen->confirmBtn()->isEnabled());
    uitest::type(screen->textField(), "玉米良种");

    // An error message, a record with no pfid and a 500 each fail without adding a row; only a
    // record with a pfid adds one.
    const struct {
        const char* name;
        StubReply reply;
        const char* hud;
        size_t rows;
    } cases[] = {
        {"error reply", StubReply::json(QJsonObject{{"message", "error"}}), "新建失败！", 0},
        {"record without id", StubReply::json(QJsonObject{{"pf", QJsonObject{{"pfname", "玉米良种"}}}}), "新建失败！",
         0},
        {"failed", StubReply::json(QJsonObject{}, 500), "新建失败！", 0},
        {"created", StubReply::json(QJsonObject{{"pf", QJsonObject{{"pfid", "88"}, {"pfname", "玉米良种"}}}}),
         "新建成功！", 1},
    };
    for (const auto& c : cases) {
        ui::ProgressHUD::reset();
        server.setReply("Seeds", "addGroupjk", c.reply);
        // Focuses the field before each tap so the focus check below shows what the tap did.
        screen->textField()->becomeFirstResponder();
        ASSERT_TRUE(uitest::tap(screen->confirmBtn())) << c.name;
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); })) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud)) << c.name;
        EXPECT_EQ(screen->productClassArray().size(), c.rows) << c.name;
        EXPECT_EQ(screen->promptLabel()->isHidden(), c.rows > 0) << c.name;
        // A failure leaves the field focused for another try; the success resigns it.
        EXPECT_EQ(screen->textField()->isFirstResponder(), c.rows == 0) << c.name;
        // The typed name stays in every case.
        EXPECT_EQ(screen->textField()->text(), "玉米良种") << c.name;
    }
    // The last request's JSON body holds exactly the uid and the typed name.
    EXPECT_EQ(server.requestsFor("Seeds", "addGroupjk").back().json.toObject(),
              (QJsonObject{{"uid", kUid}, {"name", "玉米良种"}}));
}

TEST_F(MyProductsTest, NameBarRidesTheKeyboard)
{
    auto screen = open(classes(1, 1));
    const double h = screen->view()->height();
    // With no keyboard, the bar sits its 44-point height above the bottom of the view.
    EXPECT_EQ(screen->buildToolbar()->y(), h - 44);
    const double heights[] = {216, 258};
    for (double kh : heights) {
        ui::Keyboard::show(kh);
        // For both keyboard heights, the bar's bottom meets the keyboard's top.
        EXPECT_EQ(screen->buildToolbar()->y(), ui::Keyboard::frame().y - 44) << kh;
    }
    ui::Keyboard::hide();
    EXPECT_EQ(screen->buildToolbar()->y(), h - 44);
}

TEST_F(MyProductsTest, UploadFormGetsTheListsAndFirstValues)
{
    const struct {
        int classes, kinds;
        const char* className;
        const char* kindName;
    } cases[] = {{2, 3, "分类0", "品种0"}, {0, 2, "", "品种0"}, {2, 0, "分类0", ""}};
    for (const auto& c : cases) {
        auto screen = open(classes(c.classes, c.kinds));
        UploadProductViewController* form = openForm(screen);
        ASSERT_NE(form, nullptr) << c.classes;
        EXPECT_EQ(form->productClassLab()->text(), QString::fromUtf8(c.className)) << c.classes;
        EXPECT_EQ(form->productKindLab()->text(), QString::fromUtf8(c.kindName)) << c.classes;
        EXPECT_EQ(form->ID(), c.classes ? "71" : "") << c.classes;
        EXPECT_EQ(form->bid(), c.kinds ? "301" : "") << c.classes;
        // The name field takes focus as the form opens.
        EXPECT_TRUE(form->productField()->isFirstResponder()) << c.classes;
        // Dismisses the form and returns to the root so the next case opens a fresh screen.
        nav->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(MyProductsTest, DropDownsHangUnderTheirButtonAndChoose)
{
    auto screen = open(classes(2, 2));
    UploadProductViewController* form = openForm(screen);
    ASSERT_NE(form, nullptr);
    // Both drop-downs use the same cover and are checked the same way, for the class button and
    // then the kind button.
    for (ui::Button* button :
         {static_cast<ui::Button*>(form->classButton()), static_cast<ui::Button*>(form->kindButton())}) {
        form->view()->endEditing(true);
        ASSERT_TRUE(uitest::tap(button));
        WUCoverView* cover = form->menu();
        ASSERT_NE(cover, nullptr);
        // The cover spans the whole window, so a touch anywhere lands on it.
        EXPECT_EQ(cover->frame(), window()->bounds());
        const ui::Rect b = button->convertRect(button->bounds(), window());
        EXPECT_EQ(cover->dropImage()->frame().size(), ui::Size(169, 225));
        // The 169 × 225 picture hangs centred under the button, its top on the button's bottom
        // edge in window coordinates.
        EXPECT_DOUBLE_EQ(cover->dropImage()->centerX(), b.x + b.width / 2);
        EXPECT_DOUBLE_EQ(cover->dropImage()->y(), b.maxY());
        // The list sits inside the picture at 10, 15, leaving a 10-point margin on the left.
        EXPECT_EQ(cover->content()->frame(), ui::Rect(10, 15, 150, 200));
        EXPECT_EQ(button->currentImage().name(), "navigationbar_arrow_up");
        // A touch on the picture's margin neither chooses nor closes.
        tapAt(window(), cover->dropImage()->convertPoint({4, 100}, window()));
        ASSERT_EQ(form->menu(), cover);
        // A touch outside closes it with nothing chosen.
        tapAt(window(), {5, 640});
        EXPECT_EQ(form->menu(), nullptr);
        EXPECT_EQ(button->currentImage().name(), "navigationbar_arrow_down");
    }
    // Closing without a choice leaves the first class and its id, 71.
    EXPECT_EQ(form->productClassLab()->text(), "分类0");
    EXPECT_EQ(form->ID(), "71");

    // Class 2, then kind 2: the class id stays.
    ASSERT_TRUE(uitest::tap(form->classButton()));
    // The open menu holds the class list; row 1 is 分类1 with pfid 72.
    auto* list = dynamic_cast<ProductClassTableController*>(form->menu()->TableController().get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(uitest::tapRow(list->tableView(), {0, 1}));
    uitest::settle();
    EXPECT_EQ(form->menu(), nullptr);
    EXPECT_EQ(form->productClassLab()->text(), "分类1");
    EXPECT_EQ(form->ID(), "72");
    ASSERT_TRUE(uitest::tap(form->kindButton()));
    list = dynamic_cast<ProductClassTableController*>(form->menu()->TableController().get());
    // The kind button's list is marked as the kind list.
    ASSERT_TRUE(list->isProductKind());
    ASSERT_TRUE(uitest::tapRow(list->tableView(), {0, 1}));
    uitest::settle();
    EXPECT_EQ(form->productKindLab()->text(), "品种1");
    EXPECT_EQ(form->bid(), "302");
    // Choosing a kind sets bid 302 and leaves the class id as it was.
    EXPECT_EQ(form->ID(), "72");
}

TEST_F(MyProductsTest, EmptyDropDownSaysSo)
{
    auto screen = open(classes(0, 0));
    UploadProductViewController* form = openForm(screen);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(uitest::tap(form->classButton()));
    auto* list = dynamic_cast<ProductClassTableController*>(form->menu()->TableController().get());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->promptLabel()->isHidden());
    // With no classes, the list shows its prompt, led by spaces, and has no rows.
    EXPECT_EQ(list->promptLabel()->text(), "      未创建分类！");
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
}

// ---- upload -------------------------------------------------------------------------

class UploadTest : public MyProductsTest {
protected:
    void SetUp() override
    {
        // Starts a sandbox from the data in the source tree, with its state in a temporary
        // directory. It then sends the app's uploads to the sandbox and stubs two replies: a token
        // the sandbox accepts and a product reply of ok.
        MyProductsTest::SetUp();
        ASSERT_TRUE(stateDir_.isValid());
        const QString data = QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data");
        box = std::make_unique<sandbox::Sandbox>(data, stateDir_.filePath("state.json"));
        box->setLogger([this](const QString& line) { boxLog << line; });
        ASSERT_TRUE(box->start(0, 0, 0, 0));
        // Saved so TearDown can point uploads back where they were.
        previousUpload_ = pf::Config::shared().uploadHost();
        pf::Config::shared().setHost(pf::Config::kUpload, box->baseUrl(sandbox::Host::Upload));
        QString domain = box->baseUrl(sandbox::Host::Upload);
        // bucketDomain is the upload base URL without its last character. The image URL checks in
        // the upload test then require exactly one slash between the domain and the key.
        domain.chop(1);
        server.setReply(
            "Question", "mobileUplodejk",
            StubReply::json(QJsonObject{{"uptoken", box->uploadTokenOf("8001")->first}, {"bucketDomain", domain}}));
        server.setReply("Seeds", "addNewProductjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    }
    void TearDown() override
    {
        // The list's reload after an upload may still be waiting: let it go with its screen,
        // before the window takes the screen's views.
        screen_.reset();
        // Release order: the screen first, then the base teardown, then the upload host is
        // restored, and the sandbox is stopped last.
        MyProductsTest::TearDown();
        pf::Config::shared().setHost(pf::Config::kUpload, previousUpload_);
        box.reset();
    }
    // A filled form with one picture from the album.
    UploadProductViewController* filledForm()
    {
        // Opens the screen with two classes and two kinds, then fills the form with a name, an
        // introduction and one album picture. The screen is kept in screen_ so it outlives the
        // call.
        screen_ = open(classes(2, 2));
        UploadProductViewController* form = openForm(screen_);
        if (!form)
            return nullptr;
        uitest::type(form->productField(), "丰麦一号");
        uitest::type(form->textView(), "抗寒抗倒伏");
        uitest::pickFromAlbum(form);
        return form;
    }
    bool finished()
    {
        return uitest::waitFor(
            [] { return !ui::ProgressHUD::isMasked() && !ui::ProgressHUD::lastText().startsWith("上传中"); });
    }

    // The sandbox that serves the upload host throughout each test.
    std::unique_ptr<sandbox::Sandbox> box;
    // Lines the sandbox logs; each upload test searches them for "stored".
    QStringList boxLog;
    // Held here so TearDown can release it before the base teardown.
    std::shared_ptr<WoDeProductViewController> screen_;

private:
    // Holds the sandbox's state file and is removed with the fixture.
    QTemporaryDir stateDir_;
    QString previousUpload_;
};

TEST_F(UploadTest, ChecksComeFirst)
{
    // Each case leaves out one thing: the name, the introduction, the picture or any class. The
    // first three share one message, the missing class has its own, and no case reaches the token
    // request.
    const struct {
        const char* name;
        bool title, intro, picture;
        int classes;
        const char* hud;
    } cases[] = {
        {"no name", false, true, true, 2, "请完善产品信息，再进行上传！"},
        {"no introduction", true, false, true, 2, "请完善产品信息，再进行上传！"},
        {"no picture", true, true, false, 2, "请完善产品信息，再进行上传！"},
        {"no class", true, true, true, 0, "还没有新建产品分类！"},
    };
    for (const auto& c : cases) {
        auto screen = open(classes(c.classes, 1));
        UploadProductViewController* form = openForm(screen);
        ASSERT_NE(form, nullptr) << c.name;
        if (c.title)
            uitest::type(form->productField(), "丰麦一号");
        if (c.intro)
            uitest::type(form->textView(), "抗寒");
        if (c.picture)
            uitest::pickFromAlbum(form);
        ui::ProgressHUD::reset();
        // Clears the HUD and the request log just before send so only its effects are counted.
        server.clearLog();
        form->send();
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud)) << c.name;
        EXPECT_TRUE(server.requestsFor("Question", "mobileUplodejk").empty()) << c.name;
        nav->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(UploadTest, TheChainEndsItsHudWhateverHappens)
{
    // An empty StubReply marks the cases that use the sandbox's real token. A token that fails, or
    // that the store refuses, stops the chain before storing. A refused or dropped product reply
    // stops it after the picture is stored. Only an ok shows the class's list.
    const struct {
        const char* name;
        StubReply token;
        StubReply product;
        const char* hud;
        bool stored;
        bool listShown;
    } cases[] = {
        {"token fails", StubReply::json(QJsonObject{}, 500), StubReply::json(QJsonObject{{"message", "ok"}}),
         "上传失败！", false, false},
        {"token refused by the store", StubReply::json(QJsonObject{{"uptoken", "forged"}, {"bucketDomain", "x"}}),
         StubReply::json(QJsonObject{{"message", "ok"}}), "上传失败！", false, false},
        {"product refused", StubReply(), StubReply::json(QJsonObject{{"message", "error"}}), "上传失败！", true, false},
        {"product fails", StubReply(), StubReply::dropped(), "上传失败！", true, false},
        {"uploaded", StubReply(), StubReply::json(QJsonObject{{"message", "ok"}}, 200, "application/json"),
         "上传成功！", true, true},
    };
    for (const auto& c : cases) {
        UploadProductViewController* form = filledForm();
        ASSERT_NE(form, nullptr) << c.name;
        // A case whose token body matches the empty StubReply gets a fresh real token from the
        // sandbox instead.
        if (c.token.body != StubReply().body) {
            server.setReply("Question", "mobileUplodejk", c.token);
        } else {
            QString domain = box->baseUrl(sandbox::Host::Upload);
            domain.chop(1);
            server.setReply(
                "Question", "mobileUplodejk",
                StubReply::json(QJsonObject{{"uptoken", box->uploadTokenOf("8001")->first}, {"bucketDomain", domain}}));
        }
        server.setReply("Seeds", "addNewProductjk", c.product);
        server.clearLog();
        ui::ProgressHUD::reset();
        boxLog.clear();
        form->send();
        // The HUD masks the screen from the moment send starts and unmasks with the final message
        // in every case.
        EXPECT_TRUE(ui::ProgressHUD::isMasked()) << c.name;
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::lastText() == QString::fromUtf8(c.hud); })) << c.name;
        EXPECT_FALSE(ui::ProgressHUD::isMasked()) << c.name;
        // The sandbox logs one "stored" line for an accepted picture and none when the token
        // failed.
        EXPECT_EQ(boxLog.filter("stored").size(), c.stored ? 1 : 0) << c.name;
        auto* stack = dynamic_cast<ui::NavigationController*>(nav->presentedViewController().get());
        ASSERT_NE(stack, nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<MoreViewController*>(stack->topViewController().get()) != nullptr, c.listShown)
            << c.name;
        if (!c.listShown) {
            // The form keeps what was entered.
            EXPECT_EQ(form->productField()->text(), "丰麦一号") << c.name;
            EXPECT_EQ(form->selectedPhotos().size(), 1u) << c.name;
        }
        if (c.stored) {
            const auto sent = server.requestsFor("Seeds", "addNewProductjk");
            ASSERT_EQ(sent.size(), 1u) << c.name;
            const QJsonObject body = sent[0].json.toObject();
            // The image URL is read from the body, then the whole body is compared, so no other
            // field may differ. The class and kind are the first of each, since the form starts on
            // them.
            const QString image = body.value("image").toString();
            EXPECT_EQ(body, (QJsonObject{{"uid", kUid},
                                         {"uname", "老李"},
                                         {"name", "丰麦一号"},
                                         {"jianjie", "抗寒抗倒伏"},
                                         {"image", image},
                                         {"pfid", "71"},
                                         {"pfname", "分类0"},
                                         {"pzname", "品种0"}}))
                << c.name;
            // One slash between the store and the key, which is one name of the user's.
            const QString base = box->baseUrl(sandbox::Host::Upload);
            ASSERT_TRUE(image.startsWith(base)) << c.name;
            const QString key = image.mid(base.size());
            EXPECT_FALSE(key.contains('/')) << c.name;
            EXPECT_TRUE(key.startsWith("product_42_")) << c.name;
        }
        if (c.listShown) {
            auto* more = dynamic_cast<MoreViewController*>(stack->topViewController().get());
            // The list shown is the uploaded product's class, 71.
            EXPECT_EQ(more->gid(), "71");
            // The class list reloads behind the form.
            EXPECT_TRUE(uitest::waitFor([&] { return server.requestsFor("Seeds", "gpListjk").size() >= 1; }));
        }
        nav->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(UploadTest, KeysNeverMeetEvenInOneSecond)
{
    // Fifty keys made for the same id in the same second must all differ.
    std::set<QString> keys;
    for (int i = 0; i < 50; ++i)
        keys.insert(UploadProductViewController::uploadKey("42", 1700000000));
    EXPECT_EQ(keys.size(), 50u);
    // Another user's upload in that second takes another name; odd ids stay one name.
    EXPECT_TRUE(UploadProductViewController::uploadKey("43", 1700000000).startsWith("product_43_1700000000_"));
    // Characters such as dots and slashes are dropped from the id, so ../4/2 gives product_42_1_
    // and the key holds no path.
    EXPECT_TRUE(UploadProductViewController::uploadKey("../4/2", 1).startsWith("product_42_1_"));
}

TEST_F(UploadTest, PicturesFromCameraAndAlbum)
{
    // Saved so the device setting can be put back after all rows.
    const QJsonObject savedDevice = pf::Config::shared().device();
    const struct {
        const char* authorization;
        bool alert;
        size_t photos;
    } rows[] = {{"authorized", false, 1}, {"denied", true, 0}, {"restricted", true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.authorization);
        pf::Config::shared().setDevice(
            QJsonObject{{"camera", QJsonObject{{"available", true}, {"authorization", row.authorization}}}});
        // Clears the opened URLs so the count below covers this row only.
        pf::URLOpener::shared().clear();
        auto screen = open(classes(1, 1));
        UploadProductViewController* form = openForm(screen);
        ASSERT_NE(form, nullptr);
        // Another picture lands in the album meanwhile: the form keeps its own.
        form->didSelectItemAtIndexPath(form->collectionView(), {0, 0});
        ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("拍照")));
        uitest::settle();
        ui::AlertBase* alert = ui::AlertBase::topAlert();
        ASSERT_EQ(alert != nullptr, row.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), "无法使用相机");
            ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("设置")));
            ASSERT_EQ(pf::URLOpener::shared().opened().size(), 1u);
            EXPECT_EQ(pf::URLOpener::shared().opened()[0], pf::URLOpener::settingsURL());
        }
        ASSERT_EQ(form->selectedPhotos().size(), row.photos);
        if (row.photos) {
            // Saves a newer red picture to the album. The form's asset must not be that newest
            // one, and it must still load.
            QImage later(10, 10, QImage::Format_RGB32);
            later.fill(Qt::red);
            ASSERT_TRUE(pf::PhotoLibrary::shared().saveImage(later));
            EXPECT_NE(form->selectedAssets().back(), pf::PhotoLibrary::shared().cameraRollAssets().back());
            EXPECT_FALSE(pf::PhotoLibrary::shared().image(form->selectedAssets().back(), true).isNull());
            // One picture at most: no add cell; deleting brings it back.
            EXPECT_EQ(form->collectionView()->numberOfItemsInSection(0), 1);
            // After the delete, the grid's one item is the add cell again.
            form->deleteBtnClik(0);
            EXPECT_TRUE(form->selectedPhotos().empty());
            EXPECT_EQ(form->collectionView()->numberOfItemsInSection(0), 1);
        }
        nav->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
    pf::Config::shared().setDevice(savedDevice);
}

TEST_F(UploadTest, SnapshotOfTheFormWithTheDropDownOpen)
{
    UploadProductViewController* form = filledForm();
    ASSERT_NE(form, nullptr);
    // Ends editing so the keyboard is down before the class drop-down opens and the window is
    // captured to upload-form.png.
    form->view()->endEditing(true);
    ASSERT_TRUE(uitest::tap(form->classButton()));
    uitest::settle();
    ASSERT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath(QStringLiteral("upload-form.png"))));
}

}  // namespace
}  // namespace companytest
