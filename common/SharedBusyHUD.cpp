#include "common/SharedBusyHUD.h"

#include "platform/ui/ProgressHUD.h"

namespace {
int count = 0;

void release()
{
    if (--count == 0 && ui::ProgressHUD::kind() == ui::HUDKind::Busy)
        ui::ProgressHUD::dismiss();
}
}  // namespace

SharedBusyHUD::Hold SharedBusyHUD::hold()
{
    ++count;
    if (ui::ProgressHUD::kind() != ui::HUDKind::Busy)
        ui::ProgressHUD::showWithMask();
    return Hold(new char(0), [](char* p) {
        delete p;
        release();
    });
}

int SharedBusyHUD::holders() { return count; }
