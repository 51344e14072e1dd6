/*
 * Provides folder and string helpers for the core. Folder creation walks the path prefix by
 * prefix, temporarily cutting the string at each "/", and the text helpers work in place or on
 * copies.
 */
#include "messaging/core/base/FileUtil.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace Zuvonet {

namespace {
constexpr size_t kMaxPath = 1024;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool MakeDirectories(const std::string& path, mode_t mode, std::vector<std::string>* made) {
  if (path.empty() || path.size() > kMaxPath) return false;
  std::string copy = path;
  // Starting at index 1 skips the root "/" of an absolute path. For example, "a/b/c" makes only a
  // and a/b, while "a/b/" makes both a and a/b.
  for (size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/') continue;
    // Cutting the string here lets c_str() name just the prefix up to this slash.
    copy[i] = '\0';
    const char* prefix = copy.c_str();
    if (access(prefix, F_OK) != 0) {
      // Errors other than "missing", such as a permission refusal, stop the walk.
      if (errno != ENOENT && errno != ENOTDIR) return false;
      if (mkdir(prefix, mode) == 0) {
        if (made) made->push_back(prefix);
      } else if (errno != EEXIST) {
        std::printf("create directory error,%s,dir:%s,per:%d\n", std::strerror(errno), path.c_str(),
                    static_cast<int>(mode));
        return false;
      }
    }
    // Restores the slash so the next, longer prefix includes this folder.
    copy[i] = '/';
  }
  return true;
}

bool ListUserFolders(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string sub = folder + "/" + name;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a sub-folder.
    if (stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (FileExists(sub + "/storage")) names.push_back(name);
  }
  closedir(dir);
  return true;
}

int ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return 0;
  int count = 0;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text stops a `to` that contains `from` from looping. For example,
    // "aa" with "a"→"aa" becomes "aaaa" and returns 2.
    pos += to.size();
    ++count;
  }
  return count;
}

std::string TrimAfterLastBrace(const std::string& text) {
  size_t pos = text.rfind('}');
  if (pos == std::string::npos) return text;
  return text.substr(0, pos + 1);
}

bool IsSafePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace Zuvonet
