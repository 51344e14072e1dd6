/*
 * Answers the mine tab's calls on the main API. The avatar's upload token comes from the upload
 * handler, and feedback is checked and then logged. The profile is built from the account under
 * the state's lock, and the follow counts from the friends handler are laid over it afterwards.
 * Every other "Public" call goes to change, which edits the account in place and saves the state.
 * A call this handler does not know answers nullopt.
 */
#include "tools/sandbox/handlers/MineHandler.h"

#include "tools/sandbox/handlers/FriendsHandler.h"
#include "tools/sandbox/handlers/UploadHandler.h"

#include <QStringList>

namespace sandbox {

std::optional<StubReply> MineHandler::handle(const LoggedRequest& r)
{
    // This check must come before the catch-all for the "Public" module further down: change knows
    // no "avatarUplodejk" and would answer nullopt.
    if (isCall(r, "Public", "avatarUplodejk"))
        return upload_.tokenReply(r);
    if (isCall(r, "Zhuanti", "feedbackjk"))
        return feedback(r);
    if (isCall(r, "Profile", "userInfojk")) {
        // The follow counts are fetched before the state's lock is taken on the next line.
        const FriendsHandler::FollowCounts follows = friends_.followCounts(field(r, "uid"));
        std::unique_lock lock(state_.mutex);
        // userInfo releases the lock before it returns, so the counts below are patched without
        // it.
        StubReply reply = userInfo(r, lock);
        // The counts are the rows of the lists they open.
        if (std::optional<QJsonObject> o = answerObject(reply); o && o->value(QLatin1String("myinfo")).isObject()) {
            QJsonObject info = o->value(QLatin1String("myinfo")).toObject();
            // The counts go out as strings, the way the fixture has them: 3 followed users give
            // "3".
            info[QStringLiteral("focus_count")] = QString::number(follows.following);
            info[QStringLiteral("fans_count")] = QString::number(follows.fans);
            (*o)[QStringLiteral("myinfo")] = info;
            // The reply is rebuilt only when it is an object holding "myinfo"; an error answer
            // from userInfo goes out unchanged.
            reply = jsonReply(*o);
        }
        return reply;
    }
    // The lock stays held through change, which edits the account and saves the state.
    std::unique_lock lock(state_.mutex);
    if (r.module() == QLatin1String("Public"))
        return change(r);
    return std::nullopt;
}

StubReply MineHandler::feedback(const LoggedRequest& r)
{
    const QString feed = field(r, "feed");
    // Feedback must be 1 to 2000 characters; the log keeps only its first 200, passed through
    // printable.
    if (feed.isEmpty() || feed.size() > 2000)
        return message("error");
    state_.log(QStringLiteral("  feedback from uid %1: %2").arg(printable(field(r, "uid")), printable(feed.left(200))));
    return message("ok");
}

StubReply MineHandler::userInfo(const LoggedRequest& r, std::unique_lock<std::mutex>& lock)
{
    State::Account* a = state_.accountOfUid(field(r, "uid"));
    if (!a)
        return message("error");
    // With no fixture, "myinfo" starts empty and holds only the fields set below.
    QJsonObject reply = state_.fixtureObject(QStringLiteral("main/Profile/userInfojk.json")).value_or(QJsonObject());
    QJsonObject info = reply.value(QLatin1String("myinfo")).toObject();
    const bool merchant = a->role == QStringLiteral("商家");
    info[QStringLiteral("id")] = a->uid;
    info[QStringLiteral("name")] = a->name;
    info[QStringLiteral("role")] = a->role;
    info[QStringLiteral("tel")] = a->phone;
    info[QStringLiteral("qianming")] = a->qianming;
    const QString avatar = state_.portraitOf(a->uid);
    // A user with no portrait keeps the fixture's image.
    info[QStringLiteral("image")] = avatar.isEmpty() ? info.value(QLatin1String("image")).toString() : avatar;
    // Level and points as the user's home page shows them.
    const QJsonObject page = state_.fixtureObject(QStringLiteral("main/Profile/homepagejk.json"))
                                 .value_or(QJsonObject())
                                 .value(a->uid)
                                 .toObject();
    // Only keys that the user's home page entry has are copied over; a uid with no entry keeps the
    // fixture's level and points.
    for (const char* key : {"vNum", "points"})
        if (page.contains(QLatin1String(key)))
            info[QLatin1String(key)] = page.value(QLatin1String(key));
    if (!a->sex.isEmpty())
        info[QStringLiteral("sex")] = a->sex;
    if (merchant)
        info[QStringLiteral("Renzheng")] = QStringLiteral("企业认证");
    // The subscription count is the number of the user's followed topics, as a string.
    info[QStringLiteral("dingyue_count")] = QString::number(state_.followedTopics(a->uid).size());
    reply[QStringLiteral("myinfo")] = info;
    // Every read of the state is done by this point; the rest runs unlocked. Each "{{upload}}" in
    // the body becomes this run's upload address.
    lock.unlock();
    StubReply out = jsonReply(reply);
    out.body.replace("{{upload}}", state_.baseUrl(Host::Upload).toUtf8());
    return out;
}

// A change of the user's own account, under the state's lock.
std::optional<StubReply> MineHandler::change(const LoggedRequest& r)
{
    // Each action checks its input, edits the account, then saves and logs through changed. A uid
    // with no account gets "error" on every known action, and an unknown action answers nullopt.
    const QString action = r.action();
    const QString uid = field(r, "uid");
    State::Account* a = state_.accountOfUid(uid);
    auto changed = [this, &uid](const char* what) {
        state_.save();
        state_.log(QStringLiteral("  %1 of uid %2 changed").arg(QString::fromLatin1(what), uid));
    };
    if (action == QLatin1String("changeUnamejk")) {
        const QString name = field(r, "uname").trimmed();
        // A trimmed name of 1 to 30 characters.
        if (!a || name.isEmpty() || name.size() > 30)
            return message("error");
        a->name = name;
        changed("name");
        return jsonReply(QJsonObject{{"message", "ok"}, {"useinfo", QJsonObject{{"uid", uid}, {"uname", name}}}});
    }
    if (action == QLatin1String("changeAvatarjk")) {
        // The image must begin with this run's upload address and be at most 500 characters. The
        // account keeps the address as keptAddress gives it, while the reply echoes the address as
        // sent.
        const QString image = field(r, "image");
        // Only pictures of this sandbox's store become avatars.
        if (!a || !image.startsWith(state_.baseUrl(Host::Upload)) || image.size() > 500)
            return message("error");
        // Kept without this run's port: the next start listens elsewhere.
        a->image = state_.keptAddress(image);
        changed("avatar");
        return jsonReply(QJsonObject{{"message", "ok"}, {"useinfo", QJsonObject{{"uid", uid}, {"image", image}}}});
    }
    if (action == QLatin1String("changeSexjk")) {
        const QString sex = field(r, "sex");
        // Only these three values are accepted.
        if (!a || !QStringList{QStringLiteral("保密"), QStringLiteral("男"), QStringLiteral("女")}.contains(sex))
            return message("error");
        a->sex = sex;
        changed("sex");
        return message("ok");
    }
    if (action == QLatin1String("changeIntrojk")) {
        const QString sign = field(r, "qianming");
        // The signature may be empty, up to 200 characters.
        if (!a || sign.size() > 200)
            return message("error");
        a->qianming = sign;
        changed("signature");
        return message("ok");
    }
    if (action == QLatin1String("changePasswordjk")) {
        const QString newPassword = field(r, "newpwd");
        // The old password must match the stored hash, and the new one must be 6 to 15 characters.
        if (!a || !checkPassword(field(r, "oldpwd"), a->passwordHash) || newPassword.size() < 6 ||
            newPassword.size() > 15)
            return message("error");
        a->passwordHash = hashPassword(newPassword);
        // The user's tokens are revoked before the state is saved, so sessions opened with the old
        // password end.
        state_.revokeTokens(uid);
        changed("password");
        return message("ok");
    }
    return std::nullopt;
}

}  // namespace sandbox
