/*
 * Writes timestamped, thread-tagged lines to one process-wide log file, filtered by an atomic
 * level. Each line is fully formatted before the mutex is taken, so the lock covers only the write
 * and flush.
 */
#include "messaging/core/base/ProtocolLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace Zuvonet {

namespace {

std::mutex& g_logMutex = *new std::mutex;  // one line's bytes together across threads; never destroyed
FILE* g_logFile = nullptr;                 // guarded by g_logMutex
// Starts at 0, so nothing is written until a level is set.
std::atomic<int> g_logLevel{0};

void WriteLine(const char* format, va_list args) {
  std::string line;
  line.reserve(128);
  line += '[';
  line += LogTimestamp();
  line += ',';
  char tid[32];
  std::snprintf(tid, sizeof tid, "%lx]:", static_cast<unsigned long>(::syscall(SYS_gettid)));
  line += tid;

  va_list copy;
  // The copy is consumed by the first vsnprintf; the original args stay usable for the second pass
  // when the line is too long.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  // n excludes the terminator. For example, a 600-character message gives n = 600, which is at
  // least 512, so a 601-byte buffer is formatted and trimmed to 600.
  if (static_cast<size_t>(n) < sizeof small) {
    line.append(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    line += big;
  }
  line += '\n';

  std::lock_guard<std::mutex> lock(g_logMutex);
  // With no file open, the formatted line is simply dropped.
  if (!g_logFile) return;
  std::fwrite(line.data(), 1, line.size(), g_logFile);
  std::fflush(g_logFile);
}

}  // namespace

bool OpenProtocolLog(const std::string& folder) {
  std::string path = folder + "/" + kProtocolLogName;
  // Owner only, as the folder: the log names users and conversations.
  FILE* f = nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    f = ::fdopen(fd, "w");
    // If fdopen fails, the descriptor is closed here because no FILE owns it.
    if (f == nullptr) ::close(fd);
  }
  // The old file is closed only under the lock, after the new one is ready. A failed open still
  // closes the old file and turns logging off.
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile) std::fclose(g_logFile);
  g_logFile = f;
  return f != nullptr;
}

void CloseProtocolLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile) std::fclose(g_logFile);
  g_logFile = nullptr;
}

void SetLogLevel(int level) { g_logLevel.store(level); }
int LogLevel() { return g_logLevel.load(); }

std::string LogTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

void LogError(const char* format, ...) {
  // LogError needs level 1 or above; LogInfo below needs level 2 or above.
  if (g_logLevel.load() <= 0) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void LogInfo(const char* format, ...) {
  if (g_logLevel.load() <= 1) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

}  // namespace Zuvonet
