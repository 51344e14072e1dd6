#pragma once
// Whom the code running now acts for, as the UI layer knows it (the screen a notice it
// shows goes with), kept by what starts work that answers later: a request, a timer. The
// answer then acts for the same one, as the code that started it did, without a guard to
// remember. The UI layer installs how that is read and entered; until it does, and off
// the main thread, nothing is kept.
//
//   const pf::ActingFor startedFor = pf::ActingFor::now();   // where the work starts
//   ...
//   startedFor.run([&] { failure(error); });                  // where its answer runs

#include <functional>
#include <memory>

namespace pf {

class ActingFor {
public:
    ActingFor() = default;
    // Whom the code running now acts for (none outside any, off the main thread, or
    // before the UI layer installed its reader).
    static ActingFor now();
    explicit operator bool() const { return bool(who_); }

    // Runs `fn` acting for whom this keeps; as it is, when it keeps none.
    void run(const std::function<void()>& fn) const;

    // The UI layer's reader of whom the code acts for now (null for none) and its way to
    // run a function acting for one it read.
    using Read = std::function<std::shared_ptr<const void>()>;
    using Enter = std::function<void(const std::shared_ptr<const void>& who, const std::function<void()>& fn)>;
    static void install(Read read, Enter enter);

private:
    std::shared_ptr<const void> who_;
};

}  // namespace pf
