#pragma once
// Statements that build each layout of the store file. A version's sets hold
// only what that version introduced or changed; "1.3000" holds the whole
// current layout. Sets are walked in ascending key order.

#include <map>
#include <string>

namespace Zuvonet {

inline constexpr const char* kCurrentStoreVersion = "1.3000";
inline constexpr const char* kStoreSdkVersion = "2000";

using StatementSet = std::map<std::string, std::string>;

// CREATE statements per table key (and "ZVT_MESSAGE_INDEX"); empty ones left out.
StatementSet GetCreateStatements(const std::string& version);
// Statements that fill a recreated table from its "_back" copy, plus the
// version row; empty ones left out.
StatementSet GetCopyStatements(const std::string& version);
// Two statements (run as one script) that leave exactly one version row.
std::string GetVersionStatement(const std::string& version);

}  // namespace Zuvonet
