#include "messaging/client/facade/ZVUserWrites.h"

#include <atomic>

struct ZVUserWrites::State {
    std::atomic<int> waiting{0};
    std::atomic<bool> stopped{false};
};

ZVUserWrites::ZVUserWrites(pf::ExecutorPtr queue) : queue_(std::move(queue)), state_(std::make_shared<State>()) { }

bool ZVUserWrites::idle() const { return state_->waiting.load() == 0; }

void ZVUserWrites::keep(Write write)
{
    ++state_->waiting;
    queue_->async([state = state_, write = std::move(write)] {
        write([state] { return !state->stopped.load(); });
        --state->waiting;
    });
}

void ZVUserWrites::stop() { state_->stopped = true; }
