#include "platform/ui/WebEngineModule.h"

#include "platform/ui/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QtGlobal>

#include <cstdio>
#include <vector>

namespace ui {

namespace {

bool g_loaded = false;
QtMessageHandler g_previousHandler = nullptr;

// The engine, loaded after the application exists, warns that it was not set up for
// a shared GL context. Pages are drawn in software here and no GL context is made.
void dropLateLoadWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

bool loadModule(const QString& path, const QList<QByteArray>& schemes)
{
    const QString file = QDir::isAbsolutePath(path) || !QCoreApplication::instance()
                             ? path
                             : QDir(QCoreApplication::applicationDirPath()).filePath(path);
    // Never unloaded: the engine's objects live as long as the process.
    auto* library = new QLibrary(file);
    // A symbol the executable lacks fails the load here, not a call later.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    g_previousHandler = qInstallMessageHandler(dropLateLoadWarning);
    const bool loaded = library->load();
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    auto entry = loaded ? reinterpret_cast<WebEngineModuleEntry>(library->resolve(kWebEngineModuleEntry)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "farmlink: web pages cannot show: %s\n", qPrintable(library->errorString()));
        return false;
    }
    std::vector<const char*> names;
    for (const QByteArray& scheme : schemes)
        names.push_back(scheme.constData());
    entry(names.data(), int(names.size()));
    return true;
}

}  // namespace

void loadWebEngineOnFirstView(const QString& path, const QList<QByteArray>& bridgeSchemes)
{
    // Software pages need no GL integration; it is chosen when the application is made.
    if (!QCoreApplication::instance() && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    WebView::setFactory([path, bridgeSchemes](QWidget* parent) -> WebView* {
        const QString file = path;
        const QList<QByteArray> schemes = bridgeSchemes;
        // Ends this very function: nothing of it is used below. The module's entry
        // installs the engine's factory; a failed load leaves none (fake views).
        WebView::setFactory({});
        g_loaded = loadModule(file, schemes);
        return WebView::create(parent);
    });
}

bool webEngineModuleLoaded() { return g_loaded; }

}  // namespace ui
