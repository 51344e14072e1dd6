#pragma once
// A seeded fault-injection run of the core against the fake messaging server
// on loopback with real store files: the client sends messages while the
// server produces others (pushed live or announced by a notification, and
// kept for sync), and the connection drops at random points (clean close,
// reset, before a PUBACK, before a sync answer, in the middle of a frame);
// the client reconnects each time. Afterwards every produced message must be
// stored and delivered exactly once, every send must end sent or failed with
// exactly one acknowledgement, and the file must pass its integrity check.
// Used by the e2e tests (a few short seeds) and by bench/faults (long runs).

#include <cstdint>
#include <string>
#include <vector>

namespace faults {

struct Options {
    uint32_t seed = 1;
    int sends = 2000;       // messages the client sends
    int produced = 2000;    // messages the server produces for the client
    int meanDropMs = 40;    // real time between drops, on average
    int stepMs = 2;         // real time between two sends (and two productions)
    size_t pageSize = 200;  // sync answer page
};

struct Figures {
    uint32_t seed = 0;
    // Received side.
    int produced = 0, pushed = 0, notified = 0;
    int storedOnce = 0, missing = 0, storedTwice = 0, unexpected = 0;
    int deliveredOnce = 0, undelivered = 0, deliveredTwice = 0;
    // Send side.
    int sends = 0, saveRefused = 0, sent = 0, failed = 0, stuck = 0;
    int failedAcknowledged = 0;  // failed though the server had acknowledged them
    int unacked = 0, ackedTwice = 0, ackRowMismatch = 0;
    // Faults and connections.
    int drops = 0, connects = 0, syncAnswers = 0;
    std::string integrity;
    double seconds = 0;
    std::vector<std::string> problems;  // empty when nothing was lost

    bool Ok() const { return problems.empty(); }
    std::string Summary() const;
};

Figures Run(const Options& options);

}  // namespace faults
