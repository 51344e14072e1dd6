/*
 * Implements the typed-text checks: both ask pf::showsNothing, and only nothingTyped shows a
 * notice, and only when it was given words for one.
 */
#include "platform/ui/Typed.h"

#include "platform/foundation/Characters.h"
#include "platform/ui/ProgressHUD.h"

namespace ui {

bool nothingTyped(QStringView typed, const QString& emptyMessage)
{
    if (!pf::showsNothing(typed))
        return false;
    if (!emptyMessage.isEmpty())
        ProgressHUD::showInfo(emptyMessage);
    return true;
}

QString keptTyped(const QString& typed) { return pf::showsNothing(typed) ? QString() : typed; }

}  // namespace ui
