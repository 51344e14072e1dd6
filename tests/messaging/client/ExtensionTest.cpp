// Extension modules: loaded once, told in list order.
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/log/ZVLogManager.h"
#include "messaging/client/records/ZVStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A module that writes each notification into a shared journal under its own name and answers the
// hold question with its fixed flag, so the order of calls across modules can be read from one
// list.
struct Module : ZuvoIMLibExtensionModule {
    Module(QString name, QStringList& journal, bool holds) : name(std::move(name)), journal(journal), holds(holds) { }
    QString name;
    QStringList& journal;
    bool holds;
    void setAppKey(const QString& k) override { journal << name + ".key " + k; }
    void setUserId(const QString& u) override { journal << name + ".user " + u; }
    void setCurrentToken(const QString&) override { journal << name + ".token"; }
    void notifyConnectionStatusChanged(int s) override { journal << name + ".status " + QString::number(s); }
    void notifyLogoutEvent() override { journal << name + ".logout"; }
    bool didHoldReceivedMessage(const std::shared_ptr<ZVMessage>&, bool) override
    {
        journal << name + ".hold?";
        return holds;
    }
};

TEST(ExtensionManagerTest, LoadsListedModulesOnceAndForwardsInListOrder)
{
    QStringList journal;
    int made = 0;
    auto factory = [&](const char* name, bool holds) {
        // Each run of the factory adds one to made, so the test can see how many modules were
        // actually built.
        return [&, name, holds]() -> std::shared_ptr<ZuvoIMLibExtensionModule> {
            ++made;
            return std::make_shared<Module>(name, journal, holds);
        };
    };
    // The list string holds spaces, a tab and a name with no factory; the expectations show names
    // are trimmed, unknown names are skipped, and modules are told in list order A then B, not in
    // the order the factories were given.
    ZuvoIMLibExtensionManager manager(
        {{"B", factory("B", true)}, {"A", factory("A", false)}, {"C", factory("C", true)}}, " Missing, A ,\tB ");
    manager.loadAllExtensionModules();
    // A second load is expected to build nothing more, leaving made at 2.
    manager.loadAllExtensionModules();
    EXPECT_EQ(made, 2) << "loading again adds nothing";
    ASSERT_EQ(manager.modules().size(), 2u);

    manager.notifyAppKey("k");
    manager.notifyUserId("u");
    manager.notifyConnectionStatusChanged(ZVConnectionStatus::NotConnected);
    manager.notifyLogoutEvent();
    // Both modules are asked, since A, asked first, does not hold; B holds, so the message counts
    // as held.
    EXPECT_TRUE(manager.didHoldReceivedMessage(nullptr, false));
    EXPECT_EQ(journal, (QStringList{"A.key k", "B.key k", "A.user u", "B.user u", "A.status 11", "B.status 11",
                                    "A.logout", "B.logout", "A.hold?", "B.hold?"}));
}

TEST(ExtensionManagerTest, HoldingAMessageAsATable)
{
    struct Row {
        const char* name;
        const char* list;
        bool held;
        QStringList asked;
    };
    // Rows: with no known module the message is not held; with A,B,C asking stops at B, the first
    // that holds, so C is never asked.
    const Row rows[] = {
        {"no module present: passed on", "Missing, Other", false, {}},
        {"the first that holds hides it from the rest", "A,B,C", true, {"A.hold?", "B.hold?"}},
        {"nobody holds", "A", false, {"A.hold?"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList journal;
        auto make = [&](const char* name, bool holds) {
            return [&journal, name, holds]() -> std::shared_ptr<ZuvoIMLibExtensionModule> {
                return std::make_shared<Module>(name, journal, holds);
            };
        };
        ZuvoIMLibExtensionManager manager({{"A", make("A", false)}, {"B", make("B", true)}, {"C", make("C", true)}},
                                          row.list);
        manager.loadAllExtensionModules();
        EXPECT_EQ(manager.didHoldReceivedMessage(nullptr, false), row.held);
        EXPECT_EQ(journal, row.asked);
    }
}

TEST(ExtensionManagerTest, BuildHasTheLogModule)
{
    ZuvoIMLibExtensionManager manager;
    // A manager made without arguments is expected to load exactly the log module, the same
    // instance ZVLogManager hands out.
    manager.loadAllExtensionModules();
    ASSERT_EQ(manager.modules().size(), 1u);
    EXPECT_EQ(manager.modules()[0],
              std::static_pointer_cast<ZuvoIMLibExtensionModule>(ZVLogManager::loadZuvoExtensionModule()));
    EXPECT_FALSE(manager.didHoldReceivedMessage(nullptr, true)) << "the log module never holds a message";
}

}  // namespace
