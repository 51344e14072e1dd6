// Long seeded fault-injection runs of the core: each seed sends and receives
// the given number of messages under drops every ~40 ms, then checks that
// nothing was lost. Prints the figures per seed and in total; exits 1 when any
// seed lost something.
//   zv_fault_run [seeds=20] [messages=2000] [first seed=1]

#include "tests/messaging/core/e2e/FaultHarness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int messages = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int first = argc > 3 ? std::atoi(argv[3]) : 1;
    faults::Figures total;
    int failedSeeds = 0;
    double seconds = 0;
    for (int i = 0; i < seeds; ++i) {
        faults::Options options;
        options.seed = static_cast<uint32_t>(first + i);
        options.sends = messages;
        options.produced = messages;
        const faults::Figures f = faults::Run(options);
        std::printf("%s\n", f.Summary().c_str());
        std::fflush(stdout);
        if (!f.Ok())
            ++failedSeeds;
        total.produced += f.produced;
        total.pushed += f.pushed;
        total.notified += f.notified;
        total.storedOnce += f.storedOnce;
        total.missing += f.missing;
        total.storedTwice += f.storedTwice;
        total.deliveredOnce += f.deliveredOnce;
        total.undelivered += f.undelivered;
        total.deliveredTwice += f.deliveredTwice;
        total.sends += f.sends;
        total.saveRefused += f.saveRefused;
        total.sent += f.sent;
        total.failed += f.failed;
        total.failedAcknowledged += f.failedAcknowledged;
        total.stuck += f.stuck;
        total.unacked += f.unacked;
        total.ackedTwice += f.ackedTwice;
        total.ackRowMismatch += f.ackRowMismatch;
        total.drops += f.drops;
        total.connects += f.connects;
        total.syncAnswers += f.syncAnswers;
        seconds += f.seconds;
    }
    total.integrity = failedSeeds == 0 ? "ok" : "see seeds";
    total.seconds = seconds;
    total.seed = 0;
    std::printf("TOTAL over %d seeds (%d lost something): %s\n", seeds, failedSeeds, total.Summary().c_str());
    return failedSeeds == 0 ? 0 : 1;
}
