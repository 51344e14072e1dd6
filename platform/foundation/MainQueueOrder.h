#pragma once
// The order of the main queue's tasks, for a producer that lets later work ride a task
// it already posted (only while nothing was posted behind that task, so every task
// still runs in the order its thread posted it).

#include "platform/foundation/Executor.h"

namespace pf {

// As mainQueue().async(); returns the task's number in the count of tasks posted.
unsigned long postToMainQueue(Task task);
// Tasks posted to the main queue so far: equal to a number postToMainQueue returned,
// nothing was posted behind that task since.
unsigned long mainQueuePostedCount();

}  // namespace pf
