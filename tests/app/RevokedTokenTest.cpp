// The app started with a stored sign-in whose tokens the sandbox no longer knows (the
// password was changed on another phone): whichever server refuses them first, the person
// is told so and signs in again on the login screen, the phone filled in.

#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "tests/app/AppRoadFixture.h"

#include <functional>

namespace approad {
namespace {

struct Refusal {
    const char* name;
    bool chatServer;  // the messaging navigation points at the sandbox
    std::function<void(AppRoadTest&, VLTabBarController*)> act;
};

class RevokedTokenTest : public AppRoadTest, public ::testing::WithParamInterface<Refusal> {
protected:
    void prepare() override
    {
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "10000001"},
                                                                  {"phone", "13800000000"},
                                                                  {"token", token("service")},
                                                                  {"yun_token", token("messaging")}});
        ASSERT_TRUE(account->store());
        previousNavigation_ = pf::Config::shared().navigationHost();
        if (GetParam().chatServer)
            pf::Config::shared().setHost(pf::Config::kNavigation, box_->baseUrl(sandbox::Host::Navigation));
    }
    void cleanUp() override { pf::Config::shared().setHost(pf::Config::kNavigation, previousNavigation_); }

    // Unknown to the sandbox, and of this row alone.
    static QString token(const char* kind)
    {
        return QStringLiteral("revoked-%1-%2").arg(QString::fromLatin1(kind), QString::fromLatin1(GetParam().name));
    }

    QString previousNavigation_;
};

TEST_P(RevokedTokenTest, ARefusedTokenLeadsToTheLogin)
{
    ASSERT_TRUE(tabs());
    GetParam().act(*this, tabs());
    const bool atLogin = uitest::waitFor([&] {
        auto* login = uitest::visibleControllerAs<LoginViewController>(window_);
        return dynamic_cast<RegisnViewController*>(window_->rootViewController().get()) && login;
    });
    QStringList told;
    for (const auto& e : ui::ProgressHUD::history())
        told << e.text;
    ASSERT_TRUE(atLogin) << "the person stays in the app; told: " << told.join(" | ").toStdString();
    uitest::settle();
    EXPECT_TRUE(told.contains(QStringLiteral("登录已失效，请重新登录"))) << told.join(" | ").toStdString();
    EXPECT_FALSE(AccountModel::storedAccount());
    auto* login = uitest::visibleControllerAs<LoginViewController>(window_);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->phoneField()->text(), "13800000000");
}

INSTANTIATE_TEST_SUITE_P(
    EachServer, RevokedTokenTest,
    ::testing::Values(Refusal{"the_chat_s_connect_at_start", true, [](AppRoadTest&, VLTabBarController*) {}},
                      Refusal{"the_mine_tab_s_profile", false,
                              [](AppRoadTest&, VLTabBarController* tabs) { uitest::tapTab(tabs, 4); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace approad
