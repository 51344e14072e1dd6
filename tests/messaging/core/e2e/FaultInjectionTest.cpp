// A few short seeded runs of the fault-injection harness; bench/faults runs
// the long ones.

#include "messaging/core/client/ClientCore.h"
#include "tests/messaging/core/e2e/FaultHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultInjectionTest, NothingReceivedOrSentIsLostUnderDropsAtRandomPoints)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        faults::Options options;
        options.seed = seed;
        options.sends = 150;
        options.produced = 150;
        const faults::Figures figures = faults::Run(options);
        EXPECT_TRUE(figures.Ok()) << figures.Summary();
        EXPECT_GT(figures.drops, 0) << figures.Summary();
        EXPECT_EQ(Zuvonet::CClientCore::LiveTimerThreads(), 0);
    }
}

}  // namespace
