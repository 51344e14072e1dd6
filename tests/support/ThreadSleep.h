#pragma once
// Whether a thread of this process sleeps in the kernel, as one waiting for a
// lock or a condition does: lets a test tell "waits" from "not there yet" by
// what the thread does rather than by how long it takes.

#include <fstream>
#include <string>
#include <sys/types.h>

namespace testsupport {

inline bool ThreadAsleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "tid (name) S ...": the state follows the name, which may hold spaces.
    const auto name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

}  // namespace testsupport
