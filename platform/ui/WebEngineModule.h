#pragma once
// The real web engine as a module of its own, loaded when the first web view is made.
// Linked into the app, the engine's libraries (Chromium, Qt Quick, QML) were mapped
// and relocated at start: some 20 MB resident in an app that may never show a page.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace ui {

// The module's entry: registers the bridge schemes, then installs the engine as the
// web view factory. Runs before any engine object exists.
using WebEngineModuleEntry = void (*)(const char* const* bridgeSchemes, int count);
inline constexpr const char* kWebEngineModuleEntry = "farmlinkInstallWebEngine";

// Called before the application exists. The first WebView::create begins loading `path`
// (a relative one beside the executable) on a worker thread and returns at once: until the
// engine is in, a view made stands in blank, keeps what it is asked, and then becomes the
// page (it holds an engine view, made on a later turn once no screen moves). A module
// that does not load fails the loads that waited, leaves fake views and says so once on
// stderr.
void loadWebEngineOnFirstView(const QString& path, const QList<QByteArray>& bridgeSchemes);
// Readies the engine before any view asks for it, so that the first page opens as fast
// as a later one: the libraries are mapped and relocated on a worker thread, then, on
// later turns of the main thread, the engine is installed and started with a blank page
// that goes once it has loaded. A view made meanwhile stands in until the engine is in. `warm` runs on the main thread
// once the engine is warm, or at once when it is, when no module was set up or when it failed to load.
void warmUpWebEngine(std::function<void()> warm = {});
// Starts the engine on the caller's turn and returns once it has: its libraries mapped
// (waiting for the worker already mapping them), the engine installed and its first page
// made (blank, loading; the first page a screen makes takes over its renderer). Holds the
// main thread for the engine's whole start, which cannot be split: call it where nobody
// waits. Nothing when no module was set up, when it
// failed to load, or when the engine has started.
void startWebEngine();
// Starts the engine where the person waits anyway (behind a busy cover), leaving the main
// thread free while it can: its libraries are mapped on a worker (the thread turns
// meanwhile), then the engine is started on a turn of the main thread as startWebEngine
// starts it, and `then` runs on a later turn. `then` runs at once when there is nothing to
// start: no module set up, one that failed to load, or an engine already started.
void startWebEngineThen(std::function<void()> then);
// Starts the engine once the shown `window` has drawn its next frame (its first, when it
// has drawn none), so that the frame never waits for it: its libraries are mapped on a
// worker from now on; after the frame, on later turns of the main thread, one step a
// turn, the engine is installed and its first page made (that step, the engine's own
// start, holds the main thread and waits until no screen moves). A view made before then
// stands in and starts the engine itself. Nothing when no module was set up, when it
// failed to load, or when the engine has started or a start was asked for.
void startWebEngineAfterNextFrame(QWidget* window);
// Maps the engine's libraries on a worker thread and nothing more, for a view a screen
// will soon make: that view then only starts the engine. Nothing when already begun.
void prepareWebEngine();
// The module is loaded (the first view was made, or warming installed the engine).
bool webEngineModuleLoaded();
// The next web view made loads or starts the engine: starting it holds the main thread
// for a moment, so a screen makes it once it has shown.
bool webViewStartsEngine();
// A page has loaded in the engine since it was installed.
bool webEngineWarm();

}  // namespace ui
