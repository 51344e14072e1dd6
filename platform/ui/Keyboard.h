#pragma once
// The on-screen keyboard. The desktop has none (nothing is drawn), but it moves as
// the phone's does: up when a text field or text view becomes first responder,
// down when the last one resigns (passing first responder between fields keeps it
// up). Tests can also move it with show/hide/changeFrame. The notifications go out
// through pf::NotificationCenter:
//
//   pf::NotificationCenter::defaultCenter().addObserver(this, ui::Keyboard::WillChangeFrameNotification,
//       [this](const pf::Notification& n) {
//           auto info = ui::Keyboard::info(n);    // info.endFrame, info.duration
//       });

#include "platform/ui/Geometry.h"

#include <QString>
#include <QVariantMap>

namespace pf {
struct Notification;
}

namespace ui {

struct KeyboardInfo {
    Rect beginFrame;  // window coordinates
    Rect endFrame;
    double duration = 0;  // seconds
};

class Keyboard {
public:
    static inline const QString WillShowNotification = QStringLiteral("KeyboardWillShowNotification");
    static inline const QString DidShowNotification = QStringLiteral("KeyboardDidShowNotification");
    static inline const QString WillHideNotification = QStringLiteral("KeyboardWillHideNotification");
    static inline const QString DidHideNotification = QStringLiteral("KeyboardDidHideNotification");
    static inline const QString WillChangeFrameNotification = QStringLiteral("KeyboardWillChangeFrameNotification");
    static inline const QString DidChangeFrameNotification = QStringLiteral("KeyboardDidChangeFrameNotification");
    // userInfo keys: QRectF values and a double.
    static inline const QString FrameBeginKey = QStringLiteral("frameBegin");
    static inline const QString FrameEndKey = QStringLiteral("frameEnd");
    static inline const QString DurationKey = QStringLiteral("duration");

    static constexpr double kDefaultHeight = 216;
    static constexpr double kDefaultDuration = 0.25;

    // Brings the keyboard up (height `height` at the bottom of the key window):
    // will-change-frame, will-show, did-change-frame, did-show.
    static void show(double height = kDefaultHeight, double duration = kDefaultDuration);
    // Moves it off the bottom edge: will-change-frame, will-hide, did-change-frame, did-hide.
    static void hide(double duration = kDefaultDuration);
    // Any other end frame (a taller keyboard): will-change-frame and did-change-frame.
    static void changeFrame(const Rect& endFrame, double duration = kDefaultDuration);

    static bool isVisible();
    static Rect frame();  // window coordinates; off-screen when hidden
    static KeyboardInfo info(const pf::Notification& n);
    // Hidden, without notifications (test set-up).
    static void reset();
};

}  // namespace ui
