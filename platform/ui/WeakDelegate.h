#pragma once
// A delegate held weakly: either a weak_ptr (controllers and models) or a raw pointer
// to a delegate that is a QObject (a widget that owns the view it delegates for);
// the latter is tracked so a destroyed widget is never called.
#include <QObject>
#include <QPointer>

#include <memory>

namespace ui {

template <class T> class WeakDelegate {
public:
    WeakDelegate() = default;
    WeakDelegate(std::nullptr_t) { }
    template <class U> WeakDelegate(std::weak_ptr<U> d) : weak_(std::move(d)) { }
    template <class U> WeakDelegate(const std::shared_ptr<U>& d) : weak_(d) { }
    // Only for delegates that are QObjects: a plain object could not be tracked.
    WeakDelegate(T* d) : raw_(d), object_(dynamic_cast<QObject*>(d)) { }
    // To a base interface (a table delegate is also the scroll delegate).
    template <class U> WeakDelegate(const WeakDelegate<U>& o) : weak_(o.weak_), raw_(o.raw_), object_(o.object_) { }

    class Locked {
    public:
        Locked() = default;
        Locked(std::shared_ptr<T> s, T* p) : keep_(std::move(s)), p_(p) { }
        T* operator->() const { return p_; }
        T* get() const { return p_; }
        explicit operator bool() const { return p_ != nullptr; }

    private:
        std::shared_ptr<T> keep_;
        T* p_ = nullptr;
    };

    Locked lock() const
    {
        if (auto s = weak_.lock()) {
            T* p = s.get();
            return Locked(std::move(s), p);
        }
        if (raw_ && object_)
            return Locked(nullptr, raw_);
        return {};
    }
    bool isSet() const { return bool(lock()); }

private:
    template <class> friend class WeakDelegate;
    std::weak_ptr<T> weak_;
    T* raw_ = nullptr;
    QPointer<QObject> object_;
};

}  // namespace ui
