#pragma once
// The stage the form tests open the app's forms on, one after another in one test: the
// kit over a fake engine, a fake API server that the main and upload hosts point at, a
// phone that knows where it is; and what they do with a field of either kind.

#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "tests/app/EditableFields.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/Phone.h"
#include "tests/support/ui/ScreenTest.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <variant>

namespace formstage {

using editablefields::Entry;

class FormStageTest : public KitTest, public editablefields::Stage {
public:
    std::shared_ptr<ui::NavigationController> showInNavigation(ui::ViewControllerPtr vc) override
    {
        return KitTest::showInNavigation(std::move(vc));
    }
    std::shared_ptr<ChatViewsKit> chatKit() override { return kit; }
    FakeChatEngine& chatEngine() override { return *engine; }
    void settle() override { uitest::settle(); }

    farmlink::test::FakeApiServer server;

protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ASSERT_TRUE(server.start());
        previousMain_ = pf::Config::shared().mainApiHost();
        previousUpload_ = pf::Config::shared().uploadHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        pf::Config::shared().setHost(pf::Config::kUpload, server.baseUrl());
        uitest::locatePhoneInHefei();
    }
    void TearDown() override
    {
        releaseLooseFields();
        KitTest::TearDown();
        pf::HTTPSessionManager::closeIdleConnections();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousMain_);
        pf::Config::shared().setHost(pf::Config::kUpload, previousUpload_);
    }

private:
    QString previousMain_, previousUpload_;
};

inline QWidget* editorOf(const Entry& entry)
{
    if (auto* field = std::get_if<ui::TextField*>(&entry))
        return (*field)->editor();
    return std::get<ui::TextView*>(entry)->editor();
}

inline QString textOf(const Entry& entry)
{
    if (auto* field = std::get_if<ui::TextField*>(&entry))
        return (*field)->text();
    return std::get<ui::TextView*>(entry)->text();
}

inline bool isOpen(const Entry& entry)
{
    return std::visit([](auto* e) { return e != nullptr; }, entry);
}

// Typed key by key, as uitest::type does for either kind.
inline void type(const Entry& entry, const QString& text)
{
    std::visit([&text](auto* e) { uitest::type(e, text); }, entry);
}

}  // namespace formstage
