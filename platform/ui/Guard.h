#pragma once
// Callbacks bound to an owner's life: the callback does nothing once the owner is gone,
// and keeps a controller alive while it runs.
//
//   button->addTarget(ui::guard(this, &LoginViewController::login));
//   manager->POST(url, body, ui::guard(this, [](LoginViewController* self, const QJsonValue& reply) {
//       self->handle(reply);
//   }));
//
// The owner is a controller or model held by a std::shared_ptr (enable_shared_from_this),
// or a QObject (a widget), tracked with QPointer. The callable takes the owner pointer
// first, then exactly the callback's arguments. While it runs, a HUD or alert it shows
// belongs to the owner's screen (ui::RaisedBy) when the owner is a view or a controller.

#include "platform/ui/RaisedBy.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ui {

template <class T, class F> auto guard(T* owner, F f)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        return [ weak = QPointer<T>(owner), f = std::move(f) ]<class... Args>(
            Args && ... args) mutable requires std::is_invocable_v<F&, T*, Args&&...>
        {
            if (T* self = weak.data()) {
                RaisedBy scope(static_cast<const QObject*>(self));
                std::invoke(f, self, std::forward<Args>(args)...);
            }
        };
    } else {
        std::weak_ptr<T> weak = std::static_pointer_cast<T>(owner->shared_from_this());
        return [ weak = std::move(weak), f = std::move(f) ]<class... Args>(
            Args && ... args) mutable requires std::is_invocable_v<F&, T*, Args&&...>
        {
            if (std::shared_ptr<T> self = weak.lock()) {
                if constexpr (std::is_base_of_v<ViewController, T>) {
                    RaisedBy scope(static_cast<const ViewController*>(self.get()));
                    std::invoke(f, self.get(), std::forward<Args>(args)...);
                } else {
                    std::invoke(f, self.get(), std::forward<Args>(args)...);
                }
            }
        };
    }
}

}  // namespace ui
