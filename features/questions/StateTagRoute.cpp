/*
 * Resolves a tapped tag to the screen it opens, taking the three screen factories from
 * outsideScreens(). Hosts call openTagTap; screenForTagTap turns an item into plain values;
 * screenForTopic holds the rule itself.
 */
#include "features/questions/StateTagRoute.h"

#include "features/questions/OutsideScreens.h"
#include "platform/ui/NavigationController.h"

namespace questions {

ui::ViewControllerPtr screenForTopic(const QString& topicType, const QString& topicId, const QString& name,
                                     const QString& productId, const QString& uid)
{
    const OutsideScreens& screens = outsideScreens();
    if (topicType == QLatin1String("tag"))
        return screens.topicPage(topicId, name);
    if (topicType == QLatin1String("company"))
        return screens.companyHome(topicId, uid);
    // Any topic type other than the two exact, case-sensitive matches, including an empty one,
    // falls through to the product home page. That page uses only productId and ignores the topic
    // id, name and uid.
    return screens.productHome(productId);
}

ui::ViewControllerPtr screenForTagTap(const StateModel& item, const QString& uid)
{
    return screenForTopic(item.topic_type, item.topic_id, item.topic_name, item.product_id, uid);
}

void openTagTap(ui::ViewController* host, const StateModel& item, const QString& uid)
{
    if (!host || !host->navigationController())
        return;
    host->navigationController()->pushViewController(screenForTagTap(item, uid), true);
}

}  // namespace questions
