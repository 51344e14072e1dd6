#pragma once
// The file layer of the store's own connection: the platform's, except that
// each frame of the write-ahead log goes to the file in one write rather than
// two (its 24-byte header, then its page). Every commit writes a few frames,
// and a system call costs more than the copy.

namespace Zuvonet {

// The name to open the store's connection with (registered on first use);
// null when it cannot be registered, which opens with the platform's.
const char* StoreVfsName();

}  // namespace Zuvonet
