#pragma once
// The mine tab: the user's profile ("Profile"/"userInfojk", from the account, its
// subscriptions and the fixture's counts), its changes ("Public": "changeUnamejk",
// "changeAvatarjk" (pictures of the upload host only), "changeSexjk", "changeIntrojk",
// "changePasswordjk"), kept in the state file, the avatar's upload token
// ("avatarUplodejk") and the feedback ("Zhuanti"/"feedbackjk", logged).

#include "tools/sandbox/State.h"

namespace sandbox {

class UploadHandler;

class MineHandler : public Handler {
public:
    MineHandler(State& state, UploadHandler& upload) : state_(state), upload_(upload) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;

private:
    StubReply feedback(const LoggedRequest& r);
    StubReply userInfo(const LoggedRequest& r, std::unique_lock<std::mutex>& lock);
    std::optional<StubReply> change(const LoggedRequest& r);

    State& state_;
    UploadHandler& upload_;
};

}  // namespace sandbox
