#pragma once
// Finding the user whose store knows a login session, before the server has
// answered the connect: each user folder's store is opened on its own
// connection, so the open store of the signed-in user is left alone.

#include <string>

namespace Zuvonet {

// True when the store file at `storePath` holds `sessionId` in its session
// table. A file that cannot be opened or read holds nothing.
bool HasSession(const std::string& storePath, const std::string& sessionId);

// The first user folder (in listing order) under `appFolder` whose store holds
// the session id, or "" when none does.
std::string FindUserBySession(const std::string& appFolder, const std::string& sessionId);

}  // namespace Zuvonet
