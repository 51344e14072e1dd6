#pragma once
// A store in a fresh temporary folder, with the core's clock held still.

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/store/MessageStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace Zuvonet::testing {

inline std::string MakeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zvstoreXXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern + "/";
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() : m_scopedClock(m_clock) { }
    void SetUp() override
    {
        m_folder = MakeTempFolder();
        ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    }
    void TearDown() override
    {
        m_store.CloseMessageStore();
        std::filesystem::remove_all(m_folder);
    }

    // One integer from a query run on the store's own connection.
    int64_t Scalar(const std::string& sql)
    {
        sqlite3_stmt* statement = m_store.PrepareStatement(sql);
        EXPECT_NE(statement, nullptr) << sql;
        int64_t value = -1;
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        m_store.FinalizeStatement(statement);
        return value;
    }

    int64_t Received(const char* target, int type, const char* content, int64_t sentTime, const char* uid = "",
                     int mentioned = 0, const char* sender = "peer", const char* objectName = "ZV:TxtMsg")
    {
        return m_store.InsertMessage(target, type, objectName, sender, content, 1, 0, 30, 0, sentTime, 0, uid, 0,
                                     mentioned);
    }
    int64_t Sent(const char* target, int type, const char* content, int64_t sentTime)
    {
        return m_store.InsertMessage(target, type, "ZV:TxtMsg", "ignored", content, 0, 0, 10, 0, sentTime, 0, "", 0, 0);
    }

    FakeClock m_clock{1700000000000};
    ScopedClock m_scopedClock;
    std::string m_folder;
    CMessageStore m_store;
};

}  // namespace Zuvonet::testing
