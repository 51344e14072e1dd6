#pragma once
// The app-wide progress HUD over the key window. One HUD at a time: a new call
// replaces what shows. Info, success and error dismiss themselves after a while
// (1.5 s plus 0.06 s per character, on pf::Clock::shared(), so a FakeClock drives it).
//
//   ui::ProgressHUD::showWithMask();              // busy, half-transparent black cover
//   ui::ProgressHUD::showSuccess("登入成功");
//
// Tests read kind() and text() (what shows now) or lastKind()/lastText()/history()
// (what showed, also after it went away).

#include <QString>
#include <QStringList>

#include <vector>

namespace ui {

enum class HUDKind { None, Busy, Info, Success, Error };

class ProgressHUD {
public:
    // Busy, touches pass through to the screen.
    static void show(const QString& text = {});
    // Busy over a half-transparent black cover that takes every touch.
    static void showWithMask(const QString& text = {});
    static void showInfo(const QString& text);
    static void showSuccess(const QString& text);
    static void showError(const QString& text);
    static void dismiss();

    // ---- observation ----
    static HUDKind kind();  // None when nothing shows
    static QString text();
    static bool isVisible() { return kind() != HUDKind::None; }
    static bool isMasked();     // the busy cover takes touches now
    static HUDKind lastKind();  // the last shown, also after dismissal
    static QString lastText();
    struct Entry {
        HUDKind kind;
        QString text;
        bool masked;
    };
    static std::vector<Entry> history();
    // Dismisses and forgets the history (test set-up).
    static void reset();
};

const char* hudKindName(HUDKind k);

}  // namespace ui
