#pragma once
// The file layer of the store's own connection: the platform's, except that
// the frames a commit adds to the write-ahead log go to the file in one write
// rather than two per frame (a 24-byte header, then the page). A commit
// writes a few frames, and here a system call costs more than the copy. The
// frames are on the file before the commit is visible to any reader, so a
// process that ends after a commit has it; frames that no commit follows
// (a rolled-back transaction's) are written or dropped before the write lock
// is given up.

namespace Zuvonet {

// The name to open the store's connection with (registered on first use);
// null when it cannot be registered, which opens with the platform's.
const char* StoreVfsName();

}  // namespace Zuvonet
