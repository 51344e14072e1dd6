#pragma once
// Sign-up, SMS check, login and password reset ("Public": "sendSMSjk",
// "isValidVerifyjk", "savejk", "dologinjk", "resetPasswordjk") and the topics chosen at
// sign-up ("loginFocusjk"). The SMS code is written to the log instead of being sent;
// accounts keep a salted password hash. It holds as the real service does: a code is
// void after a few wrong guesses, SMS to a phone are limited per minute and hour and
// the whole sandbox's per minute, and a phone's logins pause after wrong passwords.
// A login hands out two random tokens (service and messaging) in place of the user's
// earlier ones; "main/Public/dologinjk.json" is the template of its reply.

#include "tools/sandbox/State.h"

#include <map>
#include <vector>

namespace sandbox {

class AccountHandler : public Handler {
public:
    explicit AccountHandler(State& state) : state_(state) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;
    // The SMS code last sent to `phone`, empty when none.
    QString smsCode(const QString& phone) const;

private:
    StubReply chooseTopics(const LoggedRequest& r);
    StubReply sendSms(const LoggedRequest& r);
    StubReply checkCode(const LoggedRequest& r);
    StubReply signUp(const LoggedRequest& r);
    StubReply logIn(const LoggedRequest& r, std::unique_lock<std::mutex>& lock);
    StubReply resetPassword(const LoggedRequest& r);

    struct Pending {
        QString code;
        bool verified = false;
    };
    struct CodeGuard {
        std::vector<long long> sends;  // times of this hour's sends
        int wrongGuesses = 0;
        long long firstWrongMs = 0;
    };
    struct LoginAttempts {
        int failures = 0;
        long long pausedUntilMs = 0;
    };

    State& state_;
    // Under the state's lock.
    std::map<QString, Pending> pending_;       // by phone
    std::map<QString, CodeGuard> codeGuards_;  // by phone
    std::map<QString, LoginAttempts> logins_;  // by phone
    std::vector<long long> smsSends_;          // times of the last minute's sends (pf::Clock)
};

}  // namespace sandbox
