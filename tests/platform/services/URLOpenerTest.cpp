/*
 * Checks which addresses the URL opener accepts and the normalized form it records. Phone numbers
 * drop their slashes, spaces and dashes, and are refused when empty, too long or carrying other
 * characters. Web URLs need a host, only the bare settings form passes, and other schemes are
 * refused. canOpenURL and openURL must agree in every case.
 */
#include "platform/services/URLOpener.h"

#include <gtest/gtest.h>

namespace {

TEST(URLOpenerTest, OnlyCheckedFormsAreRecorded)
{
    struct Case {
        const char* address;
        const char* recorded;  // null: refused
    };
    const Case cases[] = {
        {"tel://13800000000", "tel:13800000000"},
        {"tel:+86 138-0000-0000", "tel:+8613800000000"},
        {"tel://", nullptr},
        {"tel://138;rm -rf ~", nullptr},
        {"tel://138?x=1", nullptr},
        {"tel://123456789012345678901", nullptr},
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http:///nohost", nullptr},
        {"app-settings:", "app-settings:"},
        {"app-settings:other", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"sms:10086", nullptr},
        {"weixin://dl/business", nullptr},
        {"", nullptr},
    };
    auto& opener = pf::URLOpener::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The shared opener keeps its log across cases, so it is cleared before each one.
        opener.clear();
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(opener.canOpenURL(url), c.recorded != nullptr);
        EXPECT_EQ(opener.openURL(url), c.recorded != nullptr);
        const auto opened = opener.opened();
        if (c.recorded) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString(), QString::fromUtf8(c.recorded));
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    // The opener's own settings URL must pass its own check.
    EXPECT_TRUE(opener.openURL(pf::URLOpener::settingsURL()));
}

}  // namespace
