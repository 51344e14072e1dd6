#include "tests/support/CrashReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <execinfo.h>
#include <signal.h>
#include <string>
#include <unistd.h>

// The sanitizers report a crash themselves, with their own handlers: none of this is built.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FARMLINK_CRASH_REPORT 0
#else
#define FARMLINK_CRASH_REPORT 1
#endif

namespace farmlink::test {

#if FARMLINK_CRASH_REPORT
namespace {

// Written by the listener, read by the handler: plain storage, no allocation there.
char g_running[512] = "before the first test";

void copyName(const char* text)
{
    std::strncpy(g_running, text, sizeof g_running - 1);
    g_running[sizeof g_running - 1] = '\0';
}

class RunningTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        copyName(name.c_str());
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        std::string name = std::string("after ") + info.test_suite_name() + "." + info.name();
        copyName(name.c_str());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { copyName("after every test, at the process's end"); }
};

void say(const char* text) { [[maybe_unused]] auto n = ::write(STDERR_FILENO, text, std::strlen(text)); }

void onCrash(int signal)
{
    say("\n*** test process killed by signal ");
    say(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    say(" in ");
    say(g_running);
    say("; its stack:\n");
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    // SA_RESETHAND put the default back: the signal ends the process as it would have.
    ::raise(signal);
}

}  // namespace
#endif

void installCrashReport()
{
#if FARMLINK_CRASH_REPORT
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTest);
    // The first backtrace loads its unwinder; done here, not in the handler.
    void* frame;
    ::backtrace(&frame, 1);
    struct sigaction action { };
    action.sa_handler = onCrash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

}  // namespace farmlink::test
