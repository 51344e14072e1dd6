#pragma once
// The app's home folder (the sandbox of the phone app): Documents, Library/Caches,
// Library/Preferences and tmp. The root is $FARMLINK_HOME, else
// <per-user data folder>/farmlink. Every getter creates its folder when missing. The
// first use sets the process's file mode mask to owner-only: what is made under the
// home is 600 (files) and 700 (folders), and the folders above are made so again.

#include <QString>

namespace pf::AppHome {

QString root();
QString documentsPath();
QString libraryPath();
QString cachesPath();
QString preferencesPath();
QString tmpPath();

// Deletes Documents and Library/Caches with everything in them (logout). They come
// back empty on next use. Returns false when something could not be removed.
bool removeDocumentsAndCaches();

}  // namespace pf::AppHome
