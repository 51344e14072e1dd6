#pragma once
// What a tap on a question row's tag opens, by the item's topic type: "tag" the topic
// page, "company" the company home page (with the host's signed-in uid), anything else
// the product home page. Every host of question rows, and the question header of the
// detail screen, applies this rule.

#include "features/questions/StateModel.h"
#include "platform/ui/ViewController.h"

#include <QString>

namespace questions {

// The rule on plain values: `topicType`, the tag's or company's id, the tag's name,
// the product's id, the signed-in uid.
ui::ViewControllerPtr screenForTopic(const QString& topicType, const QString& topicId, const QString& name,
                                     const QString& productId, const QString& uid);
ui::ViewControllerPtr screenForTagTap(const StateModel& item, const QString& uid);
// Pushes that screen, animated, on `host`'s navigation stack (nothing without one).
void openTagTap(ui::ViewController* host, const StateModel& item, const QString& uid);

}  // namespace questions
