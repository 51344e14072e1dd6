// The account handler: sign-up, login and password reset.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// Walks one phone number through the whole account life in order, since each step relies on the
// state the earlier ones leave behind: a sent code, a verified code, a saved account, then a spent
// reset.
TEST_F(SandboxTest, SignUpLoginAndPasswordReset)
{
    // The fake clock lets the recovery send later on step past the gap between code sends without
    // any real waiting.
    pf::ScopedFakeClock clock;
    const QString phone = "13911112222";
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}}), "error");  // unverified
    // A recovery ("find") code for a phone with no account answers "noregister", while a
    // three-digit phone is refused outright.
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "noregister");
    EXPECT_EQ(message("sendSMSjk", {{"phone", "139"}, {"type", "register"}}), "error");
    EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "secret1"}}), "unregistered");

    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "register"}}), "OK");
    // The sandbox hands the sent code to the test through smsCode and also writes it to its log.
    const QString code = box->smsCode(phone);
    ASSERT_EQ(code.size(), 6);
    EXPECT_TRUE(logLines().join('\n').contains(code));  // a person reads it there
    // A seven-character code and an empty one are both rejected before the real code verifies.
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "000000x"}}), "errorcode");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", ""}}), "errorcode");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", code}}), "OK");
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}, {"role", "商家"}}), "OK");
    // Saving the same phone a second time is refused, and asking for a register code now answers
    // "registered".
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}}), "error");
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "register"}}), "registered");

    const Reply login = api("dologinjk", {{"phone", phone}, {"password", "secret1"}});
    EXPECT_EQ(login.status, 200);
    // rfind with position 0 tests for a "text/html" prefix, so a charset suffix still passes.
    EXPECT_EQ(login.contentType.rfind("text/html", 0), 0u) << login.contentType;
    EXPECT_EQ(login.json.value("message").toString(), "OK");
    EXPECT_EQ(login.json.value("phone").toString(), phone);
    EXPECT_EQ(login.json.value("name").toString(), "李四");
    EXPECT_EQ(login.json.value("role").toString(), "商家");
    EXPECT_FALSE(login.json.value("uid").toString().isEmpty());
    EXPECT_FALSE(login.json.contains("password"));
    EXPECT_NE(message("dologinjk", {{"phone", phone}, {"password", "secret2"}}), "OK");

    // Recovery: a verified code allows one reset.
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "error");
    // Without this step, the find code below would come inside the send gap after the register
    // code.
    clock->advance(sandbox::Sandbox::kCodeSendGapMs);  // codes go out once a minute
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", box->smsCode(phone)}}), "OK");
    // A reset answers lower-case "ok", unlike login's "OK". A second reset on the same
    // verification is refused, so one verified code allows one reset.
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "ok");
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass2"}}), "error");
    EXPECT_NE(message("dologinjk", {{"phone", phone}, {"password", "secret1"}}), "OK");
    EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "newpass1"}}), "OK");

    // None of the passwords tried may appear in any log line, though the SMS code does.
    for (const QString& line : logLines())
        for (const char* secret : {"secret1", "secret2", "newpass1"})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    // The account outlives a restart through the state file, which holds no password.
    const QString uid = login.json.value("uid").toString();
    // Destroying the sandbox and starting a fresh one forces the account to be read back from the
    // state file at statePath.
    box.reset();
    startSandbox();
    EXPECT_TRUE(box->isRegistered(phone));
    const Reply again = api("dologinjk", {{"phone", phone}, {"password", "newpass1"}});
    EXPECT_EQ(again.json.value("uid").toString(), uid);
    QFile stateFile(statePath);
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stateFile.readAll().contains("newpass1"));
    // The state file must have neither its group nor its other read bit set.
    EXPECT_EQ(stateFile.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(SandboxTest, SeedAccountLogsIn)
{
    // The seed account exists without any sign-up, and a password with one extra character must
    // not log in.
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000000"}, {"password", "farm1234"}}), "OK");
    EXPECT_NE(message("dologinjk", {{"phone", "13800000000"}, {"password", "farm12345"}}), "OK");
}

}  // namespace
