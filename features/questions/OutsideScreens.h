#pragma once
// Screens of other tabs that question rows and the question tab open. Those tabs list
// question rows themselves, so this library cannot link them: the app installs their
// makers at start-up. Until then each is a placeholder page named after its screen.

#include "platform/ui/ViewController.h"

#include <QString>

#include <functional>

namespace questions {

struct OutsideScreens {
    // The topic (tag) page: tag id and name.
    std::function<ui::ViewControllerPtr(const QString& id, const QString& name)> topicPage;
    // The company home page: company id and the signed-in user's id.
    std::function<ui::ViewControllerPtr(const QString& cid, const QString& uid)> companyHome;
    // The product home page: product id.
    std::function<ui::ViewControllerPtr(const QString& id)> productHome;
    // The news and question search screen.
    std::function<ui::ViewControllerPtr()> searchScreen;
    // A person's home page: the person's id and the signed-in user's id.
    std::function<ui::ViewControllerPtr(const QString& taid, const QString& uid)> personHome;
};

// Makers left empty keep the placeholder.
void installOutsideScreens(OutsideScreens screens);
const OutsideScreens& outsideScreens();

}  // namespace questions
