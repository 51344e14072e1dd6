#include "features/questions/StateTagRoute.h"

#include "features/questions/OutsideScreens.h"
#include "platform/ui/NavigationController.h"

namespace questions {

ui::ViewControllerPtr screenForTagTap(const StateModel& item, const QString& uid)
{
    const OutsideScreens& screens = outsideScreens();
    if (item.topic_type == QLatin1String("tag"))
        return screens.topicPage(item.topic_id, item.topic_name);
    if (item.topic_type == QLatin1String("company"))
        return screens.companyHome(item.topic_id, uid);
    return screens.productHome(item.product_id);
}

void openTagTap(ui::ViewController* host, const StateModel& item, const QString& uid)
{
    if (!host || !host->navigationController())
        return;
    host->navigationController()->pushViewController(screenForTagTap(item, uid), true);
}

}  // namespace questions
