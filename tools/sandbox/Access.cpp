/*
 * Guards main API calls that read or change one user's data, using a table of module and action
 * pairs. For a listed call, the user owning the query's "token" is looked up under the state's
 * mutex. There is no such user gives 401; a user field naming someone else gives 403. Unlisted
 * calls pass through, and so do anonymous reads naming no user.
 */
#include "tools/sandbox/Access.h"

namespace sandbox {

namespace {

// The calls that read or change a user's own data, and the field naming that user
// (none: the token alone names the user). Pages anyone may read ("anonymous") need the
// token only when they name a user, whose state they then show.
struct OwnData {
    const char* module;
    const char* action;
    // Null means the token only has to be valid; no request field is compared with its user.
    const char* userField;
    bool anonymous;
};
constexpr OwnData kOwnData[] = {
    {"Profile", "userInfojk", "uid", false},
    {"Public", "changeUnamejk", "uid", false},
    {"Public", "changeAvatarjk", "uid", false},
    {"Public", "changeSexjk", "uid", false},
    {"Public", "changeIntrojk", "uid", false},
    {"Public", "changePasswordjk", "uid", false},
    {"Public", "avatarUplodejk", nullptr, false},
    {"Question", "mobileUplodejk", nullptr, false},
    {"Public", "loginFocusjk", "uid", false},
    {"Public", "dofollowjk", "myid", false},
    {"Public", "myFollowingjk", "uid", false},
    {"Public", "myFollowerjk", "uid", false},
    {"Public", "myNewFollowerjk", "uid", false},
    {"Zhuanti", "getfriendlistjk", nullptr, false},
    {"Zhuanti", "companyFriendjk", nullptr, false},
    {"Zhuanti", "deleteFriendjk", "uid", false},
    {"Zhuanti", "sendRequestjk", "uid", false},
    {"Zhuanti", "myVerifyListjk", "uid", false},
    {"Zhuanti", "addFriedndjk", "myid", false},
    {"Zhuanti", "getDirectoryjk", "uid", false},
    {"Zhuanti", "searchFriedndjk", "uid", false},
    {"Zhuanti", "feedbackjk", "uid", false},
    {"Zhuanti", "focusjk", "uid", false},
    {"Zhuanti", "myFocusjk", "uid", true},
    {"News", "likejk", "uid", false},
    {"News", "collectjk", "uid", false},
    {"News", "addCommentjk", "uid", false},
    {"Question", "addQuestionjk", "uid", false},
    {"Question", "addCommentjk", "uid", false},
    {"Question", "doReplyjk", "uid", false},
    {"Question", "collectjk", "uid", false},
    {"Photo", "bhcollectjk", "uid", false},
    {"Seeds", "addNewProductjk", "uid", false},
    {"News", "newsdetailjk", "uid", true},
    {"Question", "questiondetailjk", "uid", true},
    {"Photo", "detailjk", "uid", true},
    {"Profile", "homepagejk", "uid", true},
    {"Profile", "companyjk", "uid", true},
    {"Zhuanti", "subscribejk", "uid", true},
    {"Zhuanti", "tagdetailjk", "uid", true},
};

}  // namespace

std::optional<StubReply> refusedAsOther(const State& state, const LoggedRequest& r)
{
    const OwnData* own = nullptr;
    for (const OwnData& d : kOwnData)
        if (isCall(r, d.module, d.action))
            own = &d;
    if (!own)
        return std::nullopt;
    // field takes the body JSON first, then the query. A numeric uid such as 10000001 becomes
    // "10000001", so it compares equal to the token's user string.
    const QString named = own->userField ? field(r, own->userField) : QString();
    // An empty or "0" user field counts as naming nobody, so the page is shown without a token.
    if (own->anonymous && (named.isEmpty() || named == QLatin1String("0")))
        return std::nullopt;
    std::optional<QString> user;
    {
        // The lock covers only the token lookup; the refusal is logged after it is released.
        std::lock_guard lock(state.mutex);
        user = state.userOfServiceToken(r.queryValue(QStringLiteral("token")));
    }
    if (!user) {
        state.log(QStringLiteral("  refused: no valid token"));
        return StubReply::json(QJsonObject{{"message", "error"}}, 401);
    }
    // An exact string comparison: with a field set, a valid token of a different user is refused,
    // as is a missing field (empty string).
    if (own->userField && named != *user) {
        state.log(QStringLiteral("  refused: the token is not that user's"));
        return StubReply::json(QJsonObject{{"message", "error"}}, 403);
    }
    return std::nullopt;
}

}  // namespace sandbox
