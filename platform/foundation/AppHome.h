#pragma once
// The app's home folder (the sandbox of the phone app): Documents, Library/Caches,
// Library/Preferences and tmp. The root is $FARMLINK_HOME, else
// <per-user data folder>/farmlink. Every getter creates its folder when missing, and
// has it and every folder above it named in their parents on the disk (flushed once
// per process, whoever made them), so that a power cut leaves what is stored there. The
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

// Makes `path` and the folders above it as the getters do theirs, each named in its
// parent on the disk. False when it could not be made.
bool makeFolder(const QString& path);

// Deletes Documents and Library/Caches with everything in them (logout). They come
// back empty on next use. Returns false when something could not be removed.
bool removeDocumentsAndCaches();

}  // namespace pf::AppHome
