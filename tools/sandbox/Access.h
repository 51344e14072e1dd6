#pragma once
// Who may read or change a user's own data: the calls that do carry that user's service
// token ("token"); without one, or with one never issued, they are answered 401, with
// another user's token naming this user 403.

#include "tools/sandbox/State.h"

#include <optional>

namespace sandbox {

// The refusal of a main API call, none when it may go on.
std::optional<StubReply> refusedAsOther(const State& state, const LoggedRequest& r);

}  // namespace sandbox
