#pragma once
// Folder and text helpers of the core.

#include <string>
#include <sys/types.h>
#include <vector>

namespace Zuvonet {

bool FileExists(const std::string& path);

// Creates each missing folder of `path` that is followed by a "/"; the last
// folder is made only when the path ends with "/". False for an empty path or
// one longer than 1024 characters, or when a folder cannot be made. Each
// folder made is added to `made` when given, outermost first.
bool MakeDirectories(const std::string& path, mode_t mode, std::vector<std::string>* made = nullptr);

// Appends the name of every sub-folder of `folder` that holds an entry named
// "storage". False when the folder cannot be opened.
bool ListUserFolders(const std::string& folder, std::vector<std::string>& names);

// Replaces every `from` by `to`, left to right, continuing after each
// insertion. Returns the number of replacements; an empty `from` does nothing.
int ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// The text up to and including its last "}"; unchanged when it has none.
std::string TrimAfterLastBrace(const std::string& text);

// True when `name` (an id from the network or a message) can be used as one
// path component: not empty, not "." or "..", no "/" and no NUL.
bool IsSafePathComponent(const std::string& name);

}  // namespace Zuvonet
