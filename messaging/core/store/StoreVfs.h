#pragma once
// The file layer of the store's connections: the platform's, except that
// the frames a commit adds to the write-ahead log go to the file in one write
// rather than two per frame (a 24-byte header, then the page). A commit
// writes a few frames, and here a system call costs more than the copy. The
// frames are on the file before the commit is visible to any reader, so a
// process that ends after a commit has it; frames that no commit follows
// (a rolled-back transaction's) are written or dropped before the write lock
// is given up.
//
// A commit is on the file, not yet on the disk: the log is flushed at
// checkpoints and when the store flushes its commits (FlushStoreFile), which
// it does before anything that depends on them leaves the process.

#include <functional>
#include <string>

namespace Zuvonet {

// The name to open the store's connections with (registered on first use);
// null when it cannot be registered, which opens with the platform's.
const char* StoreVfsName();

// Puts what is written to the file at `path` on the disk, from any thread; a
// file that does not exist has nothing to flush. False when the system
// refuses (the writes may then be lost at a power cut).
bool FlushStoreFile(const std::string& path);

// Puts the name of the file or folder at `path` on the disk: flushes the
// folder holding it, unless that folder has not changed since its last flush.
bool FlushNameOf(const std::string& path);

// Benchmarks (and tests that need no disk): every flush of the layer
// (SQLite's own and FlushStoreFile) takes this long instead of reaching the
// disk, as a slower device's would; a negative time flushes for real again.
void SetStoreFlushTime(int microseconds);
// Flushes the layer has done since the process started.
long StoreFlushCount();

// Tests: the real calls the layer makes.
struct StoreCall {
  enum Kind { kCreate, kWrite, kFileFlush, kFolderFlush };
  // A flush is told as it starts and again once done; the others once done.
  enum Stage { kStarting, kDone, kFailed };
  Kind kind;
  Stage stage;
  const char* path;   // the file's; the folder's for a folder flush
  long long offset;   // a write's
  const void* bytes;  // a write's, valid during the call
  int size;
};
// Called on the calling thread with every real call while set (null stops
// it): each file the layer creates, each write that reaches a file, each
// flush of a file, and each of a folder (the layer's own, and the one
// SQLite's first flush of a new log does).
using StoreCallRecorder = std::function<void(const StoreCall&)>;
void SetStoreCallRecorder(StoreCallRecorder recorder);

// Tests: how long the calling thread's connections on the layer have slept
// so far (waiting for another connection's lock), as asked of the system.
long long StoreSleptMicroseconds();

// Tests: a power cut. While the mode is on, the layer keeps what each file it
// opens or flushes held at its last flush the system did (its content at first
// sight counts as flushed; a flush SetStoreFlushTime stands in for keeps
// nothing). Which flushes the system did, the layer never says itself: a test
// that sees the system calls (a binary with its own fdatasync and fsync) tells
// each one that succeeded, from inside the call, with NoteSystemFlush.
// From the `cutAtWrite`-th write that reaches a file on (1 is the next one;
// 0 never; a commit's log frames are one write) every write, truncation and
// flush fails, as on a machine whose power went.
void StartPowerCutMode(int cutAtWrite);
// Writes seen since the mode started, and whether the cut came.
int PowerCutWrites();
bool PowerCutCame();
// Tests: the system flushed `fd`, on the calling thread (a folder's counts for
// no file).
void NoteSystemFlush(int fd);
// With every connection to the files closed: puts each file back to what its
// last flush held (one never flushed goes, and so does every shared-memory
// index), and ends the mode.
void ApplyPowerCut();

}  // namespace Zuvonet
