#pragma once
// The mine tab: the user's profile ("Profile"/"userInfojk", from the account, its
// subscriptions, the rows of its follow lists and the fixture's other counts), its changes ("Public": "changeUnamejk",
// "changeAvatarjk" (pictures of the upload host only), "changeSexjk", "changeIntrojk",
// "changePasswordjk"), kept in the state file, the avatar's upload token
// ("avatarUplodejk") and the feedback ("Zhuanti"/"feedbackjk", logged).

#include "tools/sandbox/State.h"

namespace sandbox {

class FriendsHandler;
class UploadHandler;

class MineHandler : public Handler {
public:
    MineHandler(State& state, UploadHandler& upload, FriendsHandler& friends)
        : state_(state), upload_(upload), friends_(friends)
    { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;

private:
    StubReply feedback(const LoggedRequest& r);
    StubReply userInfo(const LoggedRequest& r, std::unique_lock<std::mutex>& lock);
    std::optional<StubReply> change(const LoggedRequest& r);

    State& state_;
    UploadHandler& upload_;
    FriendsHandler& friends_;
};

}  // namespace sandbox
