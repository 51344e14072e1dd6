#pragma once
// The core's only log: "zvprotocol.log" in the log folder.

#include <string>

namespace Zuvonet {

inline constexpr const char* kProtocolLogName = "zvprotocol.log";

// Opens folder + "/zvprotocol.log", truncating it. A file that cannot be
// opened leaves logging off. Returns whether the file is open.
bool OpenProtocolLog(const std::string& folder);
void CloseProtocolLog();

// 0 writes nothing, 1 writes LogError lines, 2 and above write every line.
void SetLogLevel(int level);
int LogLevel();

// "%d-%d %02d:%02d:%02d" in local time: month, day, hours, minutes, seconds.
std::string LogTimestamp();

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Zuvonet
