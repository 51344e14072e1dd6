// Personal data: the rows and the phone mask, the nickname per role with its bar over
// the keyboard and the replies, and the avatar from the picker through the upload
// token, the object store and the service; a new name or picture reaches the user's
// own chat at once.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "features/companies/RenZhengViewController.h"
#include "features/mine/GeRenDataCell.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/SexTableController.h"
#include "platform/foundation/Clock.h"
#include "platform/media/Photos.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/mine/MineFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace minetest {
namespace {

// Stands in for the screen's delegate. It counts the header-refresh callbacks and keeps the last
// model passed, so tests can tell whether a change was reported back.
struct Refreshes : GeRenDataViewDelegate {
    int count = 0;
    MineModelPtr last;
    void geRenDataViewRefreshInfo(ui::View*, const MineModelPtr& model) override
    {
        ++count;
        last = model;
    }
};

class PersonalDataTest : public MineScreenTest {
protected:
    std::shared_ptr<GeRenDataViewController> open(const QString& role)
    {
        // Builds a fresh model from the role's profile and hands it to the screen. The test keeps
        // the same pointer, so it can see the screen's edits to the shared model.
        model = MineModel::fromJson(profileJson(role));
        auto screen = std::make_shared<GeRenDataViewController>(kit);
        screen->setMineM(model);
        // The same recorder is reused across every open call, so tests that open several screens
        // reset its count first.
        screen->setDelegate(refreshes);
        pushed(screen);
        return screen;
    }
    // Reads the detail text of a row in section 1, the data section. It returns a marker string
    // instead of crashing when the row has no cell, so a failed comparison still shows something
    // readable.
    static QString detail(GeRenDataViewController& s, int row)
    {
        auto* cell = s.tableView()->cellForRowAtIndexPath(ui::IndexPath(1, row));
        return cell ? cell->detailTextLabel()->text() : QStringLiteral("<no cell>");
    }
    static ui::TableViewCell* cell(GeRenDataViewController& s, int section, int row)
    {
        return s.tableView()->cellForRowAtIndexPath(ui::IndexPath(section, row));
    }

    MineModelPtr model;
    std::shared_ptr<Refreshes> refreshes = std::make_shared<Refreshes>();
};

TEST(PhoneMaskTest, HidesUpToFourCharactersAfterTheThird)
{
    const struct {
        const char* phone;
        const char* shown;
    } cases[] = {{"13812345678", "138****5678"}, {"1381234", "138****"}, {"13812", "138**"}, {"138", "138"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GeRenDataViewController::maskedPhone(c.phone), c.shown) << c.phone;
}

TEST_F(PersonalDataTest, RowsShowTheSharedModelAndTheMaskedPhone)
{
    auto screen = open("商家");
    EXPECT_EQ(screen->title(), "个人资料");
    auto* avatar = dynamic_cast<GeRenDataCell*>(cell(*screen, 0, 0));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->nameLabel()->text(), "头像");
    // Row order is name, signature, masked phone, certification, sex, address. The address detail
    // is empty in this profile.
    const QStringList details{"老李", "种地三十年", "138****5678", "未认证", "男", ""};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(detail(*screen, row), details[row]) << row;
    // The phone row has no disclosure arrow, because tapping it opens nothing. The address row has
    // one.
    EXPECT_EQ(cell(*screen, 1, 2)->accessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(cell(*screen, 1, 5)->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    ASSERT_TRUE(uitest::tap(cell(*screen, 1, 5)));
    // With no address in the profile, the address row only shows a HUD message.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "暂无地址！");
    ASSERT_TRUE(uitest::tap(cell(*screen, 1, 3)));
    EXPECT_TRUE(dynamic_cast<RenZhengViewController*>(nav->topViewController().get()));
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // The sex chooser's answer shows here at once, in the shared model.
    ASSERT_TRUE(uitest::tap(cell(*screen, 1, 4)));
    auto* chooser = dynamic_cast<SexTableController*>(nav->topViewController().get());
    ASSERT_TRUE(chooser);
    server.setReply("Public", "changeSexjk", message("ok"));
    // The chooser's third row picks "女". The stubbed "ok" reply lets the chooser return to this
    // screen.
    ASSERT_TRUE(uitest::tap(chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 2))));
    ASSERT_TRUE(uitest::waitFor([&] { return nav->topViewController() == screen; }));
    uitest::settle();
    EXPECT_EQ(model->sex, "女");
    EXPECT_EQ(detail(*screen, 4), "女");
    // A sex change updates the model and the row, but does not call the delegate; only name and
    // avatar changes do.
    EXPECT_EQ(refreshes->count, 0) << "the header is laid out again only for name and avatar";
}

TEST_F(PersonalDataTest, OnlyAFarmerEditsTheNickname)
{
    // Every role but the farmer, including an empty one, is refused with the same HUD text, and
    // the editing bar stays hidden.
    for (const char* role : {"商家", "", "其他"}) {
        auto screen = open(QString::fromUtf8(role));
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tap(cell(*screen, 1, 0)));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "企业名称不可更改！") << role;
        EXPECT_TRUE(screen->buildToolbar()->isHidden());
    }
    auto screen = open("农户");
    ASSERT_TRUE(uitest::tap(cell(*screen, 1, 0)));
    EXPECT_FALSE(screen->buildToolbar()->isHidden());
    EXPECT_TRUE(screen->textField()->isFirstResponder());
}

TEST_F(PersonalDataTest, TheBarRidesTheKeyboardAndConfirmFollowsTheText)
{
    auto screen = open("农户");
    ui::View* bar = screen->buildToolbar();
    const double H = screen->view()->height();
    // Before editing, the bar sits at the view's bottom, 44 points above it.
    EXPECT_DOUBLE_EQ(bar->y(), H - 44);
    ASSERT_TRUE(uitest::tap(cell(*screen, 1, 0)));
    uitest::settle();
    // Its bottom on the keyboard's top, in this view's coordinates.
    const ui::Rect keyboard = ui::Keyboard::frame();
    // The keyboard frame is in window coordinates (null source view), so its top edge is converted
    // into the screen's view before comparing.
    const double top = screen->view()->convertPointFrom(ui::Point(0, keyboard.y), nullptr).y;
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), top);
    // Confirm is enabled only while the text field holds text, and turns off again once it is
    // cleared.
    EXPECT_FALSE(screen->confirmBtn()->isEnabled());
    uitest::type(screen->textField(), "a");
    EXPECT_TRUE(screen->confirmBtn()->isEnabled());
    uitest::clearText(screen->textField());
    EXPECT_FALSE(screen->confirmBtn()->isEnabled());
    // Dragging the table ends editing and hides the bar; the keyboard puts it back down.
    screen->scrollViewWillBeginDragging(screen->tableView());
    uitest::settle();
    EXPECT_TRUE(bar->isHidden());
    // Once editing ends, the bar is hidden and moved back to its resting position at the bottom.
    EXPECT_DOUBLE_EQ(bar->y(), H - 44);
}

TEST_F(PersonalDataTest, NicknameReplies)
{
    // Success depends only on a "useinfo" object in the reply. A reply with message "whatever"
    // still succeeds, while an "ok" reply without "useinfo" and a 500 both fail.
    const struct {
        const char* name;
        StubReply reply;
        bool changed;
    } cases[] = {
        {"useinfo", StubReply::json(QJsonObject{{"message", "whatever"}, {"useinfo", QJsonObject{}}}), true},
        {"no useinfo", message("ok"), false},
        {"server error", StubReply::raw("x", "text/plain", 500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open("农户");
        refreshes->count = 0;
        server.clearLog();
        // Holding replies keeps the request open, so the busy state can be inspected before any
        // answer arrives.
        server.holdReplies();
        server.setReply("Public", "changeUnamejk", c.reply);
        ASSERT_TRUE(uitest::tap(cell(*screen, 1, 0)));
        // The space is kept; the name is sent exactly as typed.
        uitest::type(screen->textField(), "新名 字");
        ASSERT_TRUE(uitest::tap(screen->confirmBtn()));
        // While the request runs, a masked busy HUD with the submitting text is shown.
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        EXPECT_TRUE(ui::ProgressHUD::isMasked());
        EXPECT_EQ(ui::ProgressHUD::text(), "正在提交...");
        EXPECT_FALSE(screen->confirmBtn()->isEnabled()) << "no second submit while the first runs";
        server.releaseReplies();
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; }));
        const auto sent = server.requestsFor("Public", "changeUnamejk");
        ASSERT_EQ(sent.size(), 1u);
        // The request body is JSON carrying the user's id and the new name.
        EXPECT_EQ(sent[0].json.toObject().value("uid").toString(), kUid);
        EXPECT_EQ(sent[0].json.toObject().value("uname").toString(), "新名 字");
        if (c.changed) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "昵称修改成功！");
            EXPECT_EQ(model->name, "新名 字");
            EXPECT_EQ(detail(*screen, 0), "新名 字");
            EXPECT_EQ(refreshes->count, 1);
            // On success the bar is hidden and the field emptied. On failure, below, both stay as
            // they were, so the same text can be sent again.
            EXPECT_TRUE(screen->buildToolbar()->isHidden());
            EXPECT_TRUE(screen->textField()->text().isEmpty());
        } else {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "昵称修改失败！");
            EXPECT_EQ(model->name, "老李");
            EXPECT_EQ(refreshes->count, 0);
            EXPECT_FALSE(screen->buildToolbar()->isHidden());
            EXPECT_TRUE(screen->confirmBtn()->isEnabled()) << "the text is kept to send again";
        }
    }
}

// A small solid 40 by 30 image, so the size check after upload can tell whether it was scaled.
QImage photo()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    return img;
}

TEST_F(PersonalDataTest, AvatarChainAndItsFailures)
{
    // Drops the last character of the base URL, so that appending "/" and the key gives exactly
    // one slash.
    const QString domain = server.baseUrl().chopped(1);
    const StubReply token = StubReply::json(QJsonObject{{"uptoken", "tk"}, {"bucketDomain", domain}});
    // The object store's success reply carries an explicit JSON content type.
    const StubReply stored = StubReply::json(QJsonObject{{"key", "k"}, {"hash", "h"}}, 200, "application/json");
    auto changed = [](const QString& image) {
        return StubReply::json(QJsonObject{{"message", "ok"}, {"useinfo", QJsonObject{{"image", image}}}});
    };
    const struct {
        const char* name;
        StubReply token, upload, change;
        // How many upload and change requests the chain should reach before it stops, which shows
        // at which step each failure ends it.
        int uploads, changes;
        bool success;
    } cases[] = {
        {"success", token, stored, changed("NEW"), 1, 1, true},
        {"token request fails", StubReply::raw("x", "text/plain", 500), stored, changed("NEW"), 0, 0, false},
        {"token reply without token", StubReply::json(QJsonObject{{"bucketDomain", domain}}), stored, changed("NEW"), 0,
         0, false},
        {"upload refused", token, StubReply::json(QJsonObject{{"error", "bad token"}}, 401), changed("NEW"), 1, 0,
         false},
        {"change refused", token, stored, message("error"), 1, 1, false},
        {"change fails", token, stored, StubReply::raw("x", "text/plain", 500), 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open("农户");
        refreshes->count = 0;
        server.clearLog();
        ui::ProgressHUD::reset();
        server.setReply("Public", "avatarUplodejk", c.token);
        server.setPathReply("/", c.upload);
        server.setReply("Public", "changeAvatarjk", c.change);
        screen->uploadPicture(photo());
        // The chain runs asynchronously through three steps: token, upload, change. Waiting for it
        // to finish leaves the request log complete.
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isUploading(); }));
        EXPECT_EQ(server.requestsFor("Public", "avatarUplodejk").size(), 1u);
        const auto uploads = server.requestsForPath("/");
        const auto changes = server.requestsFor("Public", "changeAvatarjk");
        ASSERT_EQ(int(uploads.size()), c.uploads);
        ASSERT_EQ(int(changes.size()), c.changes);
        if (!uploads.empty()) {
            ASSERT_TRUE(uploads[0].part("key"));
            // The upload is multipart. Its key part names the stored object and must include the
            // user's id with no path separator.
            const QString key = QString::fromUtf8(uploads[0].part("key")->content);
            EXPECT_EQ(QString::fromUtf8(uploads[0].part("token")->content), "tk");
            EXPECT_TRUE(key.contains(kUid));
            EXPECT_FALSE(key.contains('/'));
            // The file part starts with the JPEG start-of-image marker, so the picture is sent as
            // JPEG.
            EXPECT_TRUE(uploads[0].part("file")->content.startsWith("\xff\xd8"));
            if (!changes.empty()) {
                // The avatar address sent to the service is the bucket domain, a slash, and the
                // key the client chose.
                EXPECT_EQ(changes[0].json.toObject().value("image").toString(), domain + "/" + key);
                // Skipping the first eight characters passes the scheme's "//", so any double
                // slash found after that would come from joining domain and key.
                EXPECT_FALSE(changes[0].json.toObject().value("image").toString().mid(8).contains("//"));
            }
        }
        if (c.success) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "更改成功！");
            EXPECT_EQ(model->image, "NEW");
            EXPECT_EQ(refreshes->count, 1);
        } else {
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "更改失败！");
            // Every failure ends with the same error HUD, and the model keeps the empty image the
            // profile started with.
            EXPECT_EQ(model->image, "") << "the picture is kept";
            EXPECT_EQ(refreshes->count, 0);
        }
    }
}

TEST_F(PersonalDataTest, TwoUploadsInOneSecondGetTheirOwnKeys)
{
    // The test's name says both uploads land in the same second under this fake clock, so the keys
    // must differ by more than the time.
    pf::ScopedFakeClock clock;
    const QString domain = server.baseUrl().chopped(1);
    server.setReply("Public", "avatarUplodejk",
                    StubReply::json(QJsonObject{{"uptoken", "tk"}, {"bucketDomain", domain}}));
    // This change reply has no message field, only "useinfo", and the upload still counts as done.
    server.setPathReply("/", StubReply::json(QJsonObject{{"key", "k"}}, 200, "application/json"));
    server.setReply("Public", "changeAvatarjk", StubReply::json(QJsonObject{{"useinfo", QJsonObject{{"image", "x"}}}}));
    auto screen = open("农户");
    for (int i = 0; i < 2; ++i) {
        screen->uploadPicture(photo());
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isUploading(); }));
    }
    const auto uploads = server.requestsForPath("/");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0].part("key")->content, uploads[1].part("key")->content);
}

TEST_F(PersonalDataTest, TheAvatarRowPicksAPhotoAndUploadsIt)
{
    const auto asset = pf::PhotoLibrary::shared().saveImage(photo());
    ASSERT_TRUE(asset);
    const QString domain = server.baseUrl().chopped(1);
    server.setReply("Public", "avatarUplodejk",
                    StubReply::json(QJsonObject{{"uptoken", "tk"}, {"bucketDomain", domain}}));
    server.setPathReply("/", StubReply::json(QJsonObject{{"key", "k"}}, 200, "application/json"));
    server.setReply("Public", "changeAvatarjk",
                    StubReply::json(QJsonObject{{"useinfo", QJsonObject{{"image", "picked"}}}}));
    auto screen = open("农户");
    ASSERT_TRUE(uitest::tap(cell(*screen, 0, 0)));
    // The avatar row presents a navigation stack with the photo picker on top.
    auto* stack = dynamic_cast<ui::NavigationController*>(uitest::presented(nav.get()));
    ASSERT_TRUE(stack);
    auto* picker = dynamic_cast<ui::PhotoPickerController*>(uitest::topController(stack));
    ASSERT_TRUE(picker);
    // Selects the saved photo in the picker, then confirms, which hands it to the upload chain.
    ASSERT_TRUE(picker->model().toggle(*asset));
    picker->done();
    ASSERT_TRUE(uitest::waitFor([&] { return model->image == "picked"; }));
    // Decodes the sent file part as JPEG, to check that it keeps the picked photo's full 40 by 30
    // size.
    const QImage sent = QImage::fromData(server.requestsForPath("/").at(0).part("file")->content, "JPG");
    EXPECT_EQ(sent.size(), photo().size()) << "the full picture";
}

// The user's own bubbles, the engine's current user and the stored account (what the
// chat asks again when the friends list comes) take the new name or picture at once.
TEST_F(PersonalDataTest, TheOwnChatShowsTheNewNameAndPictureAtOnce)
{
    const QString oldPicture = "http://127.0.0.1:9/old.png";
    const QString newPicture = "http://127.0.0.1:9/new.png";
    const QString domain = server.baseUrl().chopped(1);
    server.setReply("Public", "changeUnamejk", StubReply::json(QJsonObject{{"useinfo", QJsonObject{}}}));
    server.setReply("Public", "avatarUplodejk",
                    StubReply::json(QJsonObject{{"uptoken", "tk"}, {"bucketDomain", domain}}));
    server.setPathReply("/", StubReply::json(QJsonObject{{"key", "k"}}, 200, "application/json"));
    server.setReply("Public", "changeAvatarjk",
                    StubReply::json(QJsonObject{{"useinfo", QJsonObject{{"image", newPicture}}}}));
    struct Row {
        const char* change;
        std::function<void(GeRenDataViewController&)> make;
        const char* name;
        QString picture;
    };
    const Row rows[] = {
        {"nickname",
         [](GeRenDataViewController& s) {
             ASSERT_TRUE(uitest::tap(s.tableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0))));
             uitest::type(s.textField(), "新名字");
             ASSERT_TRUE(uitest::tap(s.confirmBtn()));
             ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "昵称修改成功！"; }));
         },
         "新名字", oldPicture},
        {"picture",
         [](GeRenDataViewController& s) {
             s.uploadPicture(photo());
             ASSERT_TRUE(uitest::waitFor([&] { return !s.isUploading(); }));
             ASSERT_EQ(ui::ProgressHUD::lastText(), "更改成功！");
         },
         "老李", newPicture},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        ui::ProgressHUD::reset();
        // Resets the stored account, the engine's user entry and the conversation to the old name
        // and picture before each row, so each change starts from the same state.
        auto account = AccountModel::storedAccount();
        ASSERT_TRUE(account);
        account->setName("老李");
        account->setImage(oldPicture);
        ASSERT_TRUE(account->store());
        engine->users[kUid] = std::make_shared<ZVUserInfo>(kUid, "老李", oldPicture);
        kit->askAgain();
        engine->messages.clear();
        // Stores one message sent by the user into the conversation that the next line opens, so
        // the chat's first row is the user's own bubble.
        engine->store(1, "7", "我的话", false, 1000)->senderUserId = kUid;
        auto chat = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "7");
        nav = showInNavigation(chat);
        auto portrait = [&] {
            auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                chat->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            return cell ? cell->portraitView()->imageURL().toString() : QString("<no cell>");
        };
        // Confirms the bubble shows the old picture first, so a later change in it can only come
        // from the edit.
        ASSERT_TRUE(uitest::waitFor([&] { return portrait() == oldPicture; })) << qPrintable(portrait());

        model = MineModel::fromJson(profileJson("农户"));
        auto screen = std::make_shared<GeRenDataViewController>(kit);
        screen->setMineM(model);
        nav->pushViewController(screen, false);
        uitest::settle();
        // Performs the row's change on a personal-data screen pushed over the open chat. Popping
        // it returns to the chat to check the result.
        row.make(*screen);
        nav->popViewControllerAnimated(false);
        uitest::settle();

        // The bubble, the kit's user info, the engine's current user and the stored account all
        // carry the new value. The value not changed keeps its old one.
        EXPECT_EQ(portrait(), row.picture);
        EXPECT_EQ(kit->userInfo(kUid)->storedName(), row.name);
        ASSERT_TRUE(engine->currentUser);
        EXPECT_EQ(engine->currentUser->userId(), kUid);
        EXPECT_EQ(engine->currentUser->storedName(), row.name);
        EXPECT_EQ(engine->currentUser->portraitUri(), row.picture);
        auto stored = AccountModel::storedAccount();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->name(), row.name);
        EXPECT_EQ(stored->image(), row.picture);
        EXPECT_TRUE(stored->matchesPassword(kPassword)) << "the rest of the account stays";
        // Clears the engine's current user, so the next row's check sees only what that row's
        // change sets.
        engine->currentUser.reset();
    }
}

TEST_F(PersonalDataTest, Snapshot)
{
    auto screen = open("农户");
    const QString path = farmlink::test::ownFilePath(QStringLiteral("mine-personal-data.png"));
    // Writes a picture of the whole window with the farmer's personal-data screen on top.
    ASSERT_TRUE(ui::snapshot(window(), path));
    EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
}  // namespace minetest
