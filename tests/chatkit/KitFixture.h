/*
 * Each KitTest gets a fresh fake engine and a kit built over it. SetUp installs the kit as the
 * shared kit and TearDown removes it again. conversation() appends rows straight into the fake
 * engine's list for the kit to read later. UserHome points HOME and XDG_CONFIG_HOME at a temporary
 * folder for its own lifetime and puts them back when it is destroyed. shoot() saves a widget's
 * picture under the test process's own file path.
 */
#pragma once
// Kit tests: a fresh kit over a fake engine as the process's kit, a fresh window.

#include "chatkit/ChatViewsKit.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/support/OwnFiles.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class KitTest : public uitest::ScreenTest {
public:
    std::shared_ptr<ui::NavigationController> showNav(ui::ViewControllerPtr vc) { return showInNavigation(vc); }

protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        engine = std::make_shared<FakeChatEngine>();
        kit = ChatViewsKit::create(engine);
        // The kit is installed as the shared one only after it is created, so the shared kit
        // always runs over this test's engine.
        ChatViewsKit::setShared(kit);
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        // The shared slot is emptied before kit.reset(), so the shared slot no longer holds the
        // kit when this fixture lets it go.
        ChatViewsKit::setShared(nullptr);
        kit.reset();
    }
    // A conversation row of the store.
    std::shared_ptr<ZVConversation> conversation(int type, const QString& target, qint64 time, int unread = 0,
                                                 bool top = false)
    {
        auto c = std::make_shared<ZVConversation>();
        c->conversationType = type;
        c->targetId = target;
        c->sentTime = time;
        c->unreadMessageCount = quint32(unread);
        c->isTop = top;
        c->objectName = ZVTextMessage::getObjectName();
        c->lastestMessage = ZVTextMessage::messageWithContent(QStringLiteral("消息") + target);
        engine->list << c;
        return c;
    }

    std::shared_ptr<FakeChatEngine> engine;
    std::shared_ptr<ChatViewsKit> kit;
};

// A home folder of the user's own, in place of the machine's, for one test.
class UserHome {
public:
    UserHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", dir_.path().toUtf8());
        // The config folder follows the temporary home, so settings read or written during the
        // test land there too.
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
    }
    ~UserHome()
    {
        qputenv("HOME", oldHome_);
        // qgetenv gives a null array for an unset variable. Such a variable is unset again rather
        // than set to an empty value.
        if (oldConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString path() const { return dir_.path(); }
    static void write(const QString& path, qint64 size = 1536)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // ASSERT_TRUE in a void helper returns only from write(), and the calling test keeps
        // running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldConfig_;
};

// A picture to look at, in this test process's own folder.
inline void shoot(QWidget* w, const char* name)
{
    EXPECT_TRUE(ui::snapshot(w, farmlink::test::ownFilePath(QString(name) + ".png")));
}
