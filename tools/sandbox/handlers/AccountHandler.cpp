/*
 * Answers the "Public" module's account calls from the state shared with the other handlers, plus
 * maps of its own for pending codes, send and guess limits, and login failures. The state's mutex
 * is taken once in handle and held while the chosen method runs, so those methods never lock it
 * again. A code moves through sendSms (stored per phone), then checkCode (marked verified), and is
 * used up by signUp or resetPassword. Sends are rate-limited per phone and across the sandbox,
 * guesses and failed logins per phone. The clock's nowMs times the limits, while token expiry uses
 * milliseconds since 1970.
 */
#include "tools/sandbox/handlers/AccountHandler.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>

namespace sandbox {

namespace {
// Age at which a send drops out of a phone's hourly count.
constexpr long long kHourMs = 3600000;
}  // namespace

std::optional<StubReply> AccountHandler::handle(const LoggedRequest& r)
{
    if (r.module() != QLatin1String("Public"))
        return std::nullopt;
    const QString action = r.action();
    // Held across the dispatch; logIn gets the lock itself so it can release it before it builds
    // its reply from the fixture file.
    std::unique_lock lock(state_.mutex);
    if (action == QLatin1String("loginFocusjk"))
        return chooseTopics(r);
    if (action == QLatin1String("sendSMSjk"))
        return sendSms(r);
    if (action == QLatin1String("isValidVerifyjk"))
        return checkCode(r);
    if (action == QLatin1String("savejk"))
        return signUp(r);
    if (action == QLatin1String("dologinjk"))
        return logIn(r, lock);
    if (action == QLatin1String("resetPasswordjk"))
        return resetPassword(r);
    return std::nullopt;
}

QString AccountHandler::smsCode(const QString& phone) const
{
    // Takes the lock on its own; a std::mutex is not recursive, so this must not be called while
    // handle holds it.
    std::lock_guard lock(state_.mutex);
    auto it = pending_.find(phone);
    return it == pending_.end() ? QString() : it->second.code;
}

// A new user's subscriptions are the topics chosen at sign-up, found by name in the
// catalogue (the sign-up list numbers its topics its own way).
StubReply AccountHandler::chooseTopics(const LoggedRequest& r)
{
    const QString uid = field(r, "uid");
    if (uid.isEmpty())
        return message("error");
    QSet<QString> names;
    // Topic names from the request; an empty or missing list leaves the user following nothing.
    for (const QJsonValue& t : r.json.toObject().value(QLatin1String("list")).toArray())
        names.insert(t.toObject().value(QLatin1String("tname")).toString());
    std::set<QString> chosen;
    const QJsonObject topics =
        state_.fixtureObject(QStringLiteral("main/Zhuanti/subscribejk.json")).value_or(QJsonObject());
    // The catalogue nests topics two levels deep (categories, then their items); a name missing
    // from it is dropped, and a missing fixture gives no topics at all.
    for (const QJsonValue& c : topics.value(QLatin1String("items")).toArray())
        for (const QJsonValue& t : c.toObject().value(QLatin1String("items")).toArray())
            if (names.contains(t.toObject().value(QLatin1String("name")).toString()))
                chosen.insert(pf::json::string(t.toObject(), "id"));
    // Replaces the user's whole set rather than adding to it.
    state_.followedTopics(uid) = std::move(chosen);
    return message("OK");
}

StubReply AccountHandler::sendSms(const LoggedRequest& r)
{
    const QString phone = field(r, "phone");
    const QString type = field(r, "type");
    const bool invite = type == QLatin1String("invite");
    // Only invitations skip the 11-character check; "register" and "find" must pass it before
    // their registration checks run.
    if (!invite && phone.size() != 11)
        return message("error");
    const bool registered = state_.accounts.count(phone) > 0;
    if (type == QLatin1String("register") && registered)
        return message("registered");
    if (type == QLatin1String("find") && !registered)
        return message("noregister");
    if (!invite && type != QLatin1String("register") && type != QLatin1String("find"))
        return message("error");
    // Sends of every kind count against the phone's limit and the sandbox's rate.
    if (phone.isEmpty() || phone.size() > 20)
        return message("error");
    // (Invitations apart from codes: an invited person may ask for a code at once.)
    CodeGuard& guard = codeGuards_[invite ? QStringLiteral("invite:") + phone : phone];
    const long long now = pf::Clock::shared().nowMs();
    // Times are pushed in order, so after pruning, back() is the latest send and size() is this
    // hour's count.
    std::erase_if(guard.sends, [now](long long t) { return now - t >= kHourMs; });
    std::erase_if(smsSends_, [now](long long t) { return now - t >= 60000; });
    // Example: a second send to the same phone within kCodeSendGapMs is refused even when the hour
    // and minute counts are still low.
    if ((!guard.sends.empty() && now - guard.sends.back() < Sandbox::kCodeSendGapMs) ||
        int(guard.sends.size()) >= Sandbox::kMaxCodeSendsPerHour || int(smsSends_.size()) >= Sandbox::kMaxSmsPerMinute)
        return message("toomany");
    guard.sends.push_back(now);
    smsSends_.push_back(now);
    if (invite) {
        // An invitation carries no code; only the number is noted.
        state_.log(QStringLiteral("  invitation to %1").arg(printable(phone)));
        return message("OK");
    }
    // bounded's upper bound is exclusive, so the code is six digits, 100000 to 999999.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100000, 1000000));
    // A new code replaces any earlier one and clears its verified mark.
    pending_[phone] = Pending{code, false};
    state_.log(QStringLiteral("SMS code for %1 (%2): %3").arg(phone, type, code));
    return message("OK");
}

StubReply AccountHandler::checkCode(const LoggedRequest& r)
{
    const QString phone = field(r, "phone");
    auto it = pending_.find(phone);
    // An unknown phone does not count as a wrong guess.
    if (it == pending_.end() || it->second.code.isEmpty())
        return message("errorcode");
    // A new code does not start the count again: guesses are the phone's.
    CodeGuard& guard = codeGuards_[phone];
    const long long now = pf::Clock::shared().nowMs();
    // Guesses are counted inside a window that starts at the first wrong one; once the window has
    // passed, the count starts again.
    if (guard.wrongGuesses > 0 && now - guard.firstWrongMs >= Sandbox::kGuessWindowMs)
        guard.wrongGuesses = 0;
    // With the limit already reached, the pending code is dropped, so only a fresh send lets the
    // phone verify again.
    if (guard.wrongGuesses >= Sandbox::kMaxCodeGuesses) {
        pending_.erase(it);
        return message("errorcode");
    }
    if (it->second.code != field(r, "verifyCode")) {
        // Post-increment: only the first wrong guess of a window records its time.
        if (guard.wrongGuesses++ == 0)
            guard.firstWrongMs = now;
        if (guard.wrongGuesses >= Sandbox::kMaxCodeGuesses) {
            pending_.erase(it);
            state_.log(QStringLiteral("SMS codes for %1 refused for an hour after %2 wrong guesses")
                           .arg(phone)
                           .arg(Sandbox::kMaxCodeGuesses));
        }
        return message("errorcode");
    }
    // A correct code clears the count; the entry stays verified until signUp or resetPassword uses
    // it.
    guard.wrongGuesses = 0;
    it->second.verified = true;
    return message("OK");
}

StubReply AccountHandler::signUp(const LoggedRequest& r)
{
    const QString phone = field(r, "phone");
    auto it = pending_.find(phone);
    const QString password = field(r, "password");
    const QString name = field(r, "name");
    // Needs a verified code, an unregistered phone, a 6 to 15 character password and a name.
    if (it == pending_.end() || !it->second.verified || state_.accounts.count(phone) || password.size() < 6 ||
        password.size() > 15 || name.isEmpty())
        return message("error");
    // One verified code makes one account.
    pending_.erase(it);
    State::Account a{
        QString::number(state_.nextUid++), phone, name, field(r, "role"), hashPassword(password), {}, {}, {}};
    state_.accounts[phone] = a;
    state_.save();
    state_.log(QStringLiteral("registered %1 as uid %2").arg(phone, a.uid));
    return message("OK");
}

StubReply AccountHandler::logIn(const LoggedRequest& r, std::unique_lock<std::mutex>& lock)
{
    const QString phone = field(r, "phone");
    auto it = state_.accounts.find(phone);
    if (it == state_.accounts.end())
        return message("unregistered");
    // Creates the phone's record on first use; a successful login erases it again.
    LoginAttempts& attempts = logins_[phone];
    const long long now = pf::Clock::shared().nowMs();
    if (now < attempts.pausedUntilMs)
        return message("toomany");
    if (!checkPassword(field(r, "password"), it->second.passwordHash)) {
        if (++attempts.failures >= Sandbox::kMaxLoginFailures) {
            // Reaching the limit starts a pause and clears the count, so after the pause the phone
            // gets kMaxLoginFailures fresh tries.
            attempts = LoginAttempts{0, now + Sandbox::kLoginPauseMs};
            state_.log(QStringLiteral("logins of %1 paused after %2 wrong passwords")
                           .arg(phone)
                           .arg(Sandbox::kMaxLoginFailures));
        }
        return message("passworderror");
    }
    logins_.erase(phone);
    // A copy, because the reply is built after the lock is released.
    const State::Account a = it->second;
    // Both tokens are random per login and known only to this sandbox; they replace
    // the user's earlier ones and end the upload token handed out under those.
    const QString yunToken = randomToken(), serviceToken = randomToken();
    const qint64 expires = pf::Clock::shared().currentMSecsSinceEpoch() + Sandbox::kTokenLifetimeMs;
    // Also clears upload tokens, so uploadTokenOf hands out a fresh one after this login.
    for (auto* tokens : {&state_.messagingTokens, &state_.serviceTokens, &state_.uploadTokens})
        std::erase_if(*tokens, [&a](const auto& entry) { return entry.second.uid == a.uid; });
    state_.messagingTokens[yunToken] = State::Issued{a.uid, expires};
    state_.serviceTokens[serviceToken] = State::Issued{a.uid, expires};
    state_.save();
    lock.unlock();
    QJsonObject reply = state_.fixtureObject(QStringLiteral("main/Public/dologinjk.json")).value_or(QJsonObject());
    reply[QStringLiteral("message")] = QStringLiteral("OK");
    reply[QStringLiteral("phone")] = a.phone;
    reply[QStringLiteral("uid")] = a.uid;
    reply[QStringLiteral("name")] = a.name;
    reply[QStringLiteral("role")] = a.role;
    reply[QStringLiteral("token")] = serviceToken;
    reply[QStringLiteral("yun_token")] = yunToken;
    reply[QStringLiteral("image")] = state_.portraitOf(a.uid);
    // Strips any password field the template carries.
    reply.remove(QStringLiteral("password"));
    return jsonReply(reply);
}

StubReply AccountHandler::resetPassword(const LoggedRequest& r)
{
    const QString phone = field(r, "phone");
    auto it = state_.accounts.find(phone);
    auto p = pending_.find(phone);
    const QString pwd = field(r, "pwd");
    // The new password comes in "pwd", with the same 6 to 15 character limit as sign-up.
    if (it == state_.accounts.end() || p == pending_.end() || !p->second.verified || pwd.size() < 6 || pwd.size() > 15)
        return message("error");
    pending_.erase(p);
    it->second.passwordHash = hashPassword(pwd);
    // revokeTokens saves the state, and that save also stores the new hash.
    state_.revokeTokens(it->second.uid);
    state_.log(QStringLiteral("password of %1 reset, its tokens revoked").arg(phone));
    return message("ok");
}

}  // namespace sandbox
