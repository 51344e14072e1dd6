// The entry of the engine built as a module (see platform/ui/WebEngineModule.h).
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/web/WebEngineView.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT void farmlinkInstallWebEngine(const char* const* bridgeSchemes, int count)
{
    // Matches the type the loader resolves.
    [[maybe_unused]] ui::WebEngineModuleEntry self = &farmlinkInstallWebEngine;
    for (int i = 0; i < count; ++i)
        ui::registerWebBridgeScheme(bridgeSchemes[i]);
    ui::installWebEngine();
}
