#pragma once
// Files a test writes for people to look at (pictures of screens): each test process
// has a folder of its own, so two runs at once (two clones, two CI jobs) never write
// or read each other's. The folder is made on first use and removed when the process ends.

#include <QString>

namespace farmlink::test {

// `name` inside this process's own folder.
QString ownFilePath(const QString& name);

}  // namespace farmlink::test
