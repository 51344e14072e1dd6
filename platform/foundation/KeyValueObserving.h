#pragma once
// Light key-value observation for the few properties that screens observe on other
// objects (a scroll view's "contentOffset"). The owner keeps an ObservableProperty and
// calls set(); observers get (old, new) on every set, on the setting thread.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace pf {

// Ends its observation when destroyed or reset(). Safe to outlive the property.
class KVOToken {
public:
    KVOToken() = default;
    explicit KVOToken(std::function<void()> remove) : remove_(std::move(remove)) { }
    KVOToken(KVOToken&& o) noexcept : remove_(std::exchange(o.remove_, nullptr)) { }
    KVOToken& operator=(KVOToken&& o) noexcept
    {
        if (this != &o) {
            reset();
            remove_ = std::exchange(o.remove_, nullptr);
        }
        return *this;
    }
    KVOToken(const KVOToken&) = delete;
    KVOToken& operator=(const KVOToken&) = delete;
    ~KVOToken() { reset(); }

    void reset()
    {
        if (auto r = std::exchange(remove_, nullptr))
            r();
    }
    bool isActive() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

template <class T> class ObservableProperty {
public:
    using Handler = std::function<void(const T& oldValue, const T& newValue)>;

    // `keyPath` is the observed name, e.g. "contentOffset".
    explicit ObservableProperty(QString keyPath = {}, T initial = T{})
        : keyPath_(std::move(keyPath)), value_(std::move(initial)), state_(std::make_shared<State>())
    { }
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    const QString& keyPath() const { return keyPath_; }
    const T& get() const { return value_; }

    // Stores the value and tells every observer, even when it did not change.
    void set(const T& v)
    {
        T old = std::exchange(value_, v);
        std::map<long long, std::shared_ptr<Handler>> handlers;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            handlers = state_->handlers;
        }
        for (auto& [id, h] : handlers) {
            bool still;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                still = state_->handlers.count(id) > 0;
            }
            if (still)
                (*h)(old, value_);
        }
    }

    // Observes until the token goes away. With `initial` the handler is called once
    // at once with (current, current).
    [[nodiscard]] KVOToken observe(Handler fn, bool initial = false)
    {
        long long id;
        auto h = std::make_shared<Handler>(std::move(fn));
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            id = state_->nextId++;
            state_->handlers.emplace(id, h);
        }
        if (initial)
            (*h)(value_, value_);
        std::weak_ptr<State> weak = state_;
        return KVOToken([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->handlers.erase(id);
            }
        });
    }

    int observerCount() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return static_cast<int>(state_->handlers.size());
    }

private:
    struct State {
        std::mutex mutex;
        long long nextId = 1;
        std::map<long long, std::shared_ptr<Handler>> handlers;
    };
    QString keyPath_;
    T value_;
    std::shared_ptr<State> state_;
};

}  // namespace pf
