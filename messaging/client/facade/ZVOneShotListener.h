#pragma once
// Bridges of one request: they hold copies of the caller's callbacks, call exactly one
// of them on the thread that reports (a callback not given is skipped) and delete
// themselves after that one call. Made with `new` and handed to the core, which never
// deletes a listener.

#include "messaging/core/api/Listeners.h"

#include <functional>
#include <utility>

template <class Interface> class ZVOneShotListener : public Interface {
protected:
    // Runs `call` once, then deletes this bridge. Nothing of the bridge may be used
    // after it returns.
    template <class F> void finish(F&& call)
    {
        std::forward<F>(call)();
        delete this;
    }
    template <class Fn, class... Args> static void invoke(const Fn& fn, Args&&... args)
    {
        if (fn)
            fn(std::forward<Args>(args)...);
    }
};

// A one-shot bridge whose answer is success with nothing, or error with a code.
template <class Interface> class ZVStatusListener : public ZVOneShotListener<Interface> {
public:
    ZVStatusListener(std::function<void()> success, std::function<void(int)> error)
        : success_(std::move(success)), error_(std::move(error))
    { }

protected:
    void answer(bool ok, int32_t status)
    {
        this->finish([&] {
            if (ok)
                this->invoke(success_);
            else
                this->invoke(error_, int(status));
        });
    }

private:
    std::function<void()> success_;
    std::function<void(int)> error_;
};

// A publish acknowledgement that asks for nothing back: 0 calls success, any other
// status calls error with it.
class ZVOperationAckListener : public ZVStatusListener<Zuvonet::PublishAckListener> {
public:
    using ZVStatusListener::ZVStatusListener;
    void OnPublishAck(int32_t status, const std::string&, int64_t) override { answer(status == 0, status); }
};

// Joining, rejoining and leaving chat rooms.
class ZVChatRoomOperationListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};

// The VoIP token upload: 0 and 24002 (already known) are success; both blocks get the
// status.
class ZVUploadVoIPDeviceTokenListener : public ZVOneShotListener<Zuvonet::TokenListener> {
public:
    ZVUploadVoIPDeviceTokenListener(std::function<void(int)> success, std::function<void(int)> error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnToken(int32_t status, const std::string&) override
    {
        finish([&] { invoke(status == 0 || status == 24002 ? success_ : error_, int(status)); });
    }

private:
    std::function<void(int)> success_;
    std::function<void(int)> error_;
};
