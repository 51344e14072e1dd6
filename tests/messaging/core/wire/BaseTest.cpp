// Core utilities: digest, log, clock, folders and texts.

#include "messaging/core/api/Records.h"
#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/base/ProtocolLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zuvonet {
namespace {

// Owns a fresh, uniquely named folder under /tmp for one test and deletes it with everything
// inside when the object leaves scope, so each case starts from an empty directory.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the trailing six X characters in place, so the template has to be a
        // writable array, not a string literal.
        char tmpl[] = "/tmp/zvwireXXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // Removal goes through the shell with rm -rf so that nested folders and files the test wrote
    // are removed along with the folder itself.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Returns the whole file as one string by streaming its buffer into a string stream.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each known input must give its expected hex digest, both when handed over whole and when fed
// piecewise.
TEST(Md5, Rfc1321Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors) {
        SCOPED_TRACE(input);
        // Constructing from the string digests all of it in one step.
        CMd5 whole(input);
        EXPECT_EQ(whole.HexDigest(), digest);
        EXPECT_EQ(whole.HexDigest(), digest);  // stable on a second call
        // Fed in uneven pieces across block boundaries.
        CMd5 pieces;
        // Seven-byte pieces never line up with MD5's 64-byte blocks, so on the 80-character input
        // one update spans the boundary (bytes 63 to 69). The empty input makes no Update call at
        // all and must still give the empty-input digest.
        for (size_t at = 0; at < input.size(); at += 7)
            pieces.Update(input.data() + at, std::min<size_t>(7, input.size() - at));
        EXPECT_EQ(pieces.HexDigest(), digest);
    }
}

// The level decides which of the two calls reaches the file: 0 writes neither, 1 only the error, 2
// both.
TEST(ProtocolLog, LevelsAndLineFormat)
{
    // One level to set, and whether the error line and the info line should then appear in the
    // file.
    struct Case {
        int level;
        bool error, info;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
        SCOPED_TRACE(c.level);
        // A fresh folder per level keeps one level's lines from satisfying the next level's
        // checks.
        TempDir dir;
        ASSERT_TRUE(OpenProtocolLog(dir.path()));
        SetLogLevel(c.level);
        LogError("error %d", 1);
        // The format already ends in a newline and the check below expects a second one, so the
        // log adds its own line end even when the message has one.
        LogInfo("info %s\n", "two");
        // Closed before reading so that the checks see the complete file.
        CloseProtocolLog();
        std::string text = ReadFile(dir.path() + "/zvprotocol.log");
        EXPECT_EQ(text.find("error 1\n") != std::string::npos, c.error);
        EXPECT_EQ(text.find("info two\n\n") != std::string::npos, c.info);
        if (c.level == 2) {
            // At level 2 the line prefix is checked too: a bracket holding two one-or-two-digit
            // numbers joined by a dash, a time as hh:mm:ss, a comma and a lowercase hex field,
            // then a colon directly before the message.
            std::regex line(R"(\[\d{1,2}-\d{1,2} \d\d:\d\d:\d\d,[0-9a-f]+\]:error 1\n)");
            EXPECT_TRUE(std::regex_search(text, line)) << text;
        }
    }
    // The level is process-wide, so it is set back to 0 for the tests that follow.
    SetLogLevel(0);
}

// Four threads write 200 long lines each, and all 800 lines must come out whole, so lines from
// different threads must not interleave within a line.
TEST(ProtocolLog, LinesFromManyThreadsStayWhole)
{
    TempDir dir;
    ASSERT_TRUE(OpenProtocolLog(dir.path()));
    SetLogLevel(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogInfo("thread %d line %d %s", t, i, std::string(100, 'x').c_str());
        });
    for (auto& th : threads)
        th.join();
    CloseProtocolLog();
    SetLogLevel(0);
    std::istringstream in(ReadFile(dir.path() + "/zvprotocol.log"));
    // regex_match has to cover the entire line: the bracketed stamp, a single-digit thread number,
    // a line number and exactly 100 x characters.
    std::regex whole(R"(\[[^\]]+\]:thread \d line \d+ x{100})");
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    // Exactly 800 lines also rules out lines merged into one or split in two.
    EXPECT_EQ(lines, 800);
}

// A thread sleeping on the fake clock wakes only once the clock has been moved through the full
// requested duration.
TEST(FakeClockTest, SleepersWaitForTheClockToMove)
{
    FakeClock clock(1000);
    // For the rest of this scope NowMilliseconds and SleepMilliseconds go to the fake clock.
    ScopedClock installed(clock);
    EXPECT_EQ(NowMilliseconds(), 1000);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        SleepMilliseconds(31000);
        woke = true;
    });
    // Advancing before the sleeper has registered would race with its start, so the test first
    // waits for one sleeper.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(30999);
    EXPECT_EQ(clock.Sleepers(), 1);  // still asleep one millisecond short
    EXPECT_FALSE(woke);
    // 1000 + 30999 + 1 = 32000, exactly the start plus the 31000 ms requested, which releases the
    // sleeper.
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(NowMilliseconds(), 32000);

    // With auto-advance on, a sleep on the test's own thread moves the clock instead of blocking:
    // 32000 + 180000 = 212000.
    clock.SetAutoAdvance(true);
    SleepMilliseconds(180000);
    EXPECT_EQ(NowMilliseconds(), 212000);
}

// Once the ScopedClock leaves its scope, time queries go back to the real clock.
TEST(FakeClockTest, ScopedClockRestoresTheSystemClock)
{
    {
        FakeClock clock(5);
        ScopedClock installed(clock);
        EXPECT_EQ(NowMilliseconds(), 5);
    }
    // The real clock reads far above the fake value 5, which tells the two apart.
    EXPECT_GT(NowMilliseconds(), 1600000000000);
}

// Only the part of the path up to its last slash is created, so a trailing slash is what makes the
// last component a folder.
TEST(FileUtil, MakeDirectoriesCreatesFoldersFollowedBySlash)
{
    TempDir dir;
    const std::string base = dir.path() + "/a/b/c";
    // Without a trailing slash, c is treated as a file name: a and b are made, c is not.
    EXPECT_TRUE(MakeDirectories(base, 0755));
    EXPECT_TRUE(FileExists(dir.path() + "/a/b"));
    EXPECT_FALSE(FileExists(base));
    EXPECT_TRUE(MakeDirectories(base + "/", 0755));
    EXPECT_TRUE(FileExists(base));
    // The folders made, outermost first, and none that was there already.
    std::vector<std::string> made;
    // The optional list collects only the folders this call created, outermost first; base already
    // existed, so it is not listed.
    EXPECT_TRUE(MakeDirectories(base + "/d/e/", 0755, &made));
    EXPECT_EQ(made, (std::vector<std::string>{base + "/d", base + "/d/e"}));
    // An empty path fails, as does one whose single component is 1024 characters long.
    EXPECT_FALSE(MakeDirectories("", 0755));
    EXPECT_FALSE(MakeDirectories("/" + std::string(1024, 'x'), 0755));
    // A file in the way is an error, not a silent success.
    std::ofstream(dir.path() + "/file") << "x";
    EXPECT_FALSE(MakeDirectories(dir.path() + "/file/sub/", 0755));
}

// Only subfolders holding a file named storage are reported, by bare name: u2 has no such file,
// and the storage file at the top level does not count.
TEST(FileUtil, ListUserFoldersFindsFoldersWithAStore)
{
    TempDir dir;
    ASSERT_TRUE(MakeDirectories(dir.path() + "/u1/", 0755));
    ASSERT_TRUE(MakeDirectories(dir.path() + "/u2/", 0755));
    std::ofstream(dir.path() + "/u1/storage") << "";
    std::ofstream(dir.path() + "/storage") << "";
    std::vector<std::string> names;
    EXPECT_TRUE(ListUserFolders(dir.path(), names));
    EXPECT_EQ(names, std::vector<std::string>{"u1"});
    names.clear();
    // A missing root makes the call fail, and the list, cleared just before, stays empty.
    EXPECT_FALSE(ListUserFolders(dir.path() + "/missing", names));
    EXPECT_TRUE(names.empty());
}

TEST(FileUtil, TextHelpers)
{
    std::string text = "a-b-c";
    // The return value is the number of replacements made.
    EXPECT_EQ(ReplaceAll(text, "-", "_"), 2);
    EXPECT_EQ(text, "a_b_c");
    std::string grow = "aa";
    // Each a becomes aa and the scan resumes after the inserted text, so aa takes 2 replacements
    // and becomes aaaa instead of growing without end.
    EXPECT_EQ(ReplaceAll(grow, "a", "aa"), 2);  // continues after each insertion
    EXPECT_EQ(grow, "aaaa");
    // An empty search text replaces nothing and counts 0.
    EXPECT_EQ(ReplaceAll(grow, "", "x"), 0);

    // Everything after the last closing brace is dropped, here two control bytes and trailing
    // junk; text with no brace comes back whole.
    EXPECT_EQ(TrimAfterLastBrace("{\"a\":{\"b\":1}}\x01\x02junk"), "{\"a\":{\"b\":1}}");
    EXPECT_EQ(TrimAfterLastBrace("no braces"), "no braces");

    // Rejected: empty, the two dot names, and anything containing a slash.
    for (const char* bad : {"", ".", "..", "a/b", "../x"})
        EXPECT_FALSE(IsSafePathComponent(bad)) << bad;
    // The explicit length keeps the embedded NUL inside the string, and such a component is
    // rejected too.
    EXPECT_FALSE(IsSafePathComponent(std::string("a\0b", 3)));
    // An ordinary name with letters, digits, an underscore and a dot is accepted.
    EXPECT_TRUE(IsSafePathComponent("user_42.x"));
}

TEST(RecordsTest, FixedBlocksRefuseTextsThatDoNotFit)
{
    GroupRecord group;
    EXPECT_TRUE(SetGroupRecord(group, "g1", "Farmers"));
    EXPECT_EQ(GroupRecordId(group), "g1");
    EXPECT_EQ(GroupRecordName(group), "Farmers");
    // A 64-character id does not fit, and the failed call leaves the record with an empty id
    // rather than a cut-down one.
    EXPECT_FALSE(SetGroupRecord(group, std::string(64, 'g'), "n"));
    EXPECT_EQ(GroupRecordId(group), "");
    // The id limit is 63 characters: 64 failed above and 63 succeeds here, together with a
    // 255-character name.
    EXPECT_TRUE(SetGroupRecord(group, std::string(63, 'g'), std::string(255, 'n')));

    IdSlotList slots;
    // MakeIdSlots turns each text into one fixed IdSlot, and IdSlotTexts reads them back in the
    // same order.
    ASSERT_TRUE(MakeIdSlots({"u1", "u2"}, slots));
    EXPECT_EQ(IdSlotTexts(slots.data(), slots.size()), (std::vector<std::string>{"u1", "u2"}));
    // A single 320-character text fails the whole list and leaves the slots empty, not partly
    // filled.
    EXPECT_FALSE(MakeIdSlots({"u1", std::string(320, 'x')}, slots));
    EXPECT_TRUE(slots.empty());
    // A slot without a terminator is read only up to its end.
    IdSlot raw;
    // Every byte of the id array is set, so there is no terminator; the read stops at the array's
    // end after 320 bytes.
    std::fill(std::begin(raw.id), std::end(raw.id), 'z');
    EXPECT_EQ(IdSlotText(raw).size(), 320u);
}

// ConnAckResult maps each listed return code to a reported status, a text and a close flag; code
// 10 lies outside the table and is not reported.
TEST(ResultCodesTest, ConnAckTable)
{
    struct Case {
        uint32_t code;
        int32_t status;
        const char* text;
    };
    const Case cases[] = {{0, 0, "0"},
                          {1, 31001, "version is incorrect"},
                          {4, 31004, "token incorrect."},
                          {6, 31006, "server unavaliable"},
                          {9, 31009, "current user is blocked"}};
    for (const Case& c : cases) {
        ConnAckOutcome o = ConnAckResult(c.code);
        EXPECT_TRUE(o.reported);
        EXPECT_EQ(o.status, c.status);
        EXPECT_STREQ(o.text, c.text);
        // Among the listed codes, only 6 asks for the connection to be closed.
        EXPECT_EQ(o.closeConnection, c.code == 6);
    }
    EXPECT_FALSE(ConnAckResult(10).reported);
    EXPECT_STREQ(ResultText(kErrResponseTimeout), "response timeout");
    EXPECT_STREQ(ResultText(kErrClientUninitialized), "client uninitialized");
    // An unknown code gives an empty text, not a null pointer, which EXPECT_STREQ would reject.
    EXPECT_STREQ(ResultText(12345), "");
    EXPECT_EQ(ServerDisconnectStatus(2), 31011);
    // Disconnect code 2 maps to a status, while 3 maps to 0.
    EXPECT_EQ(ServerDisconnectStatus(3), 0);
}

}  // namespace
}  // namespace Zuvonet
