#pragma once
// The product home page the variety finder's rows open. It belongs to the companies
// library, which the app links: the app installs its maker at start-up. Until then
// the page is a placeholder named after the screen.

#include "platform/ui/ViewController.h"

#include <QString>

#include <functional>

namespace tools {

using ProductPageMaker = std::function<ui::ViewControllerPtr(const QString& id)>;

// An empty maker puts the placeholder back.
void installProductPage(ProductPageMaker maker);
ui::ViewControllerPtr makeProductPage(const QString& id);

}  // namespace tools
