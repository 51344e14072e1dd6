#pragma once
// The real web engine as a module of its own, loaded when the first web view is made.
// Linked into the app, the engine's libraries (Chromium, Qt Quick, QML) were mapped
// and relocated at start: some 20 MB resident in an app that may never show a page.
#include <QByteArray>
#include <QList>
#include <QString>

namespace ui {

// The module's entry: registers the bridge schemes, then installs the engine as the
// web view factory. Runs before any engine object exists.
using WebEngineModuleEntry = void (*)(const char* const* bridgeSchemes, int count);
inline constexpr const char* kWebEngineModuleEntry = "farmlinkInstallWebEngine";

// Called before the application exists. The first WebView::create loads `path` (a
// relative one beside the executable) and makes its view through the engine; a
// module that does not load leaves fake views and says so once on stderr.
void loadWebEngineOnFirstView(const QString& path, const QList<QByteArray>& bridgeSchemes);
// The module is loaded (the first view was made).
bool webEngineModuleLoaded();

}  // namespace ui
