/*
 * Checks the store-versus-app comparison against a table of pairs, including equal versions with
 * missing trailing parts, numeric ordering such as 1.10 over 1.9, and lettered, empty or space-led
 * strings.
 */
#include "features/news/AppVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(AppVersionTest, StoreVersionIsNewer)
{
    const struct {
        const char* store;
        const char* app;
        bool newer;
    } cases[] = {
        {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false}, {"1.10", "1.9", true},   {"1.2", "1.2.1", false},
        {"1.3", "1.2.9", true},  {"1.0", "2.0", false},   {"2", "1.99.99", true},  {"1.2b", "1.2", false},
        {"1.x", "1.0", false},   {"1.x", "1.1", false},   {"1.3", "1.beta", true}, {"", "1.0", false},
        {"1.0", "1.0", false},   {" 1.1", "1.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppVersion::compareVersionsFormAppStore(c.store, c.app), c.newer) << c.store << " vs " << c.app;
    // The app's own version string must be non-empty.
    EXPECT_FALSE(AppVersion::shortVersionString().isEmpty());
}

}  // namespace
