#include "messaging/core/store/StoreVfs.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace Zuvonet {

namespace {

constexpr int kFrameHeaderSize = 24;

// Ahead of the platform's own file, which follows it in the same block.
struct StoreFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;     // SQLite's, valid while the file is open; null for a temporary file
  const char* name;     // the database's: the key its log finds it by
  StoreFile* log;       // the database's open log
  StoreFile* database;  // the log's database; both set and cleared on the connection's thread
  bool isLog;
  // The log's frames not yet on the file: one run of bytes from `held`
  // (sqlite3_malloc'd). A commit's frames go in one write as its last page
  // comes; frames that no commit followed go before anything else touches
  // the file, and at the latest as the write lock is given up.
  unsigned char* held;
  sqlite3_int64 heldOffset;
  int heldSize;
  int heldCapacity;
  bool commitFrame;  // the header held last ends a commit: its page ends the run
  bool syncsFolder;  // SQLite's first flush of this new log also flushes its folder
  // The log's length already written (frames or zeros); -1 until first read.
  sqlite3_int64 written;
};
static_assert(sizeof(StoreFile) % 8 == 0, "the platform's file follows, aligned");

// Never destroyed, as below: a store file may still be written or closed while exit() runs.
std::mutex& g_filesMutex = *new std::mutex;
auto& g_databases = *new std::map<const char*, StoreFile*>;  // by the name pointer SQLite opened them with

sqlite3_vfs* g_platform = nullptr;

StoreFile* Of(sqlite3_file* file) { return reinterpret_cast<StoreFile*>(file); }

// --- The tests' recorder -----------------------------------------------------

std::atomic<bool> g_recording{false};
std::mutex& g_recorderMutex = *new std::mutex;
StoreCallRecorder& g_recorder = *new StoreCallRecorder;

void Note(StoreCall::Kind kind, StoreCall::Stage stage, const char* path, long long offset = 0,
          const void* bytes = nullptr, int size = 0) {
  if (!g_recording.load(std::memory_order_acquire)) return;
  StoreCallRecorder recorder;
  {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    recorder = g_recorder;
  }
  if (recorder) recorder(StoreCall{kind, stage, path != nullptr ? path : "", offset, bytes, size});
}

// The system's flushes of files on this thread, as a test that sees the calls
// themselves tells them (NoteSystemFlush): the power-cut mode keeps only what
// one of them put on the disk, never what the layer says it flushed.
thread_local long t_systemFileFlushes = 0;

// The system's flush of a file or a folder.
bool SyncDescriptor(int fd, const char* path, StoreCall::Kind kind) {
  Note(kind, StoreCall::kStarting, path);
  const bool done = (kind == StoreCall::kFolderFlush ? ::fsync(fd) : ::fdatasync(fd)) == 0;
  Note(kind, done ? StoreCall::kDone : StoreCall::kFailed, path);
  return done;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// --- Flushes and the power cut -------------------------------------------------

std::atomic<int> g_flushMicros{-1};
std::atomic<long> g_flushes{0};

// The power-cut mode: what each file held at its last flush, by path.
std::atomic<bool> g_cutOn{false};
std::mutex& g_cutMutex = *new std::mutex;  // guards the four below; a leaf lock
int g_cutWrites = 0;
int g_cutAt = 0;
bool g_cutCame = false;
auto& g_flushedContent = *new std::map<std::string, std::optional<std::string>>;

std::optional<std::string> ReadWholeFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  ssize_t count = 0;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(count));
  ::close(fd);
  return bytes;
}

// The caller holds g_cutMutex: a file first seen now is taken as flushed.
void SeeFileLocked(const char* path) {
  if (path != nullptr && g_flushedContent.count(path) == 0) g_flushedContent[path] = ReadWholeFile(path);
}

void SeeFile(const char* path) {
  if (!g_cutOn.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_cutMutex);
  if (g_cutOn.load()) SeeFileLocked(path);
}

// False for the write at the cut and every one after it.
bool WriteAllowed(const char* path) {
  if (!g_cutOn.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(g_cutMutex);
  if (!g_cutOn.load()) return true;
  if (g_cutCame) return false;
  SeeFileLocked(path);
  if (++g_cutWrites == g_cutAt) g_cutCame = true;
  return !g_cutCame;
}

bool ChangeAllowed(const char* path) {
  if (!g_cutOn.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(g_cutMutex);
  if (!g_cutOn.load()) return true;
  SeeFileLocked(path);
  return !g_cutCame;
}

// A file removed stays removed: a later flush of any file puts the removal
// on the disk with it, as file systems that keep their own journal do.
void Forget(const char* path) {
  if (!g_cutOn.load(std::memory_order_acquire) || path == nullptr) return;
  std::lock_guard<std::mutex> lock(g_cutMutex);
  if (g_cutOn.load()) g_flushedContent[path] = std::nullopt;
}

// One flush of the file at `path` by `flush`, or the benchmarks' stand-in for
// it. In the power-cut mode, what the file holds once it is done survives the
// cut; none is done after the cut.
template <typename Flush>
bool Flushed(const char* path, Flush flush) {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  auto run = [&flush] {
    const int micros = g_flushMicros.load(std::memory_order_relaxed);
    if (micros < 0) return flush();
    if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
    return true;
  };
  if (!g_cutOn.load(std::memory_order_acquire)) return run();
  // Held across the flush, so that it is whole on one side of the cut.
  std::lock_guard<std::mutex> lock(g_cutMutex);
  if (!g_cutOn.load()) return run();
  if (g_cutCame) return false;
  const long systemFlushes = t_systemFileFlushes;
  if (!run()) return false;
  if (path != nullptr && t_systemFileFlushes != systemFlushes) g_flushedContent[path] = ReadWholeFile(path);
  return true;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// A new file's name is on the disk once its folder is flushed: again whenever
// the folder changed since its last flush. A name made or removed sets the
// folder's change time to the file clock's tick, and a folder made again
// where one was removed (the same inode, often) has a new one too; a flush
// that began in the tick of the last change counts for none.
bool FlushFolderIfChanged(const std::string& path) {
  // Never destroyed: a store closed from another static's destructor at exit
  // still flushes through them.
  static std::mutex& mutex = *new std::mutex;
  static auto& flushedAt = *new std::map<std::pair<dev_t, ino_t>, timespec>;
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct stat status {};
  bool done = ::fstat(fd, &status) == 0;
  const std::pair<dev_t, ino_t> key{status.st_dev, status.st_ino};
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = flushedAt.find(key);
    if (done && it != flushedAt.end() && !Before(it->second, status.st_ctim) &&
        !Before(status.st_ctim, it->second)) {
      ::close(fd);
      return true;
    }
  }
  done = done && SyncDescriptor(fd, folder.c_str(), StoreCall::kFolderFlush);
  ::close(fd);
  if (done && Before(status.st_ctim, now)) {
    std::lock_guard<std::mutex> lock(mutex);
    flushedAt[key] = status.st_ctim;
  }
  return done;
}
sqlite3_file* Real(sqlite3_file* file) { return Of(file)->real; }

// The platform's file takes at most 128 KiB in one write (a page and its
// header at most): a longer run goes in runs of this size.
constexpr int kMaxHeld = 64 << 10;

// The log grows by this much at a time, in zeros written ahead of its frames.
// A flush of a file that grew must put its new length and blocks on the disk
// too, a second write; the frames that follow land on bytes the file already
// has, and their flush writes them alone. A log that starts afresh reuses the
// file from its start; zeros past its end are read as its end, as the stale
// frames of an earlier round of the log are.
constexpr int kLogGrowth = 1 << 20;

void WriteZerosAhead(StoreFile* file, sqlite3_int64 end) {
  if (file->written < 0 && file->real->pMethods->xFileSize(file->real, &file->written) != SQLITE_OK) {
    file->written = -1;
    return;
  }
  if (end <= file->written) return;
  // Past `end` no frame of the log can be: the log is written only by the
  // connection that holds its write lock, this one, in order.
  static const unsigned char zeros[kMaxHeld] = {};
  const sqlite3_int64 ahead = (end / kLogGrowth + 1) * kLogGrowth;
  file->written = end;
  if (!WriteAllowed(file->path)) return;
  while (file->written < ahead) {
    const int amount = static_cast<int>(std::min<sqlite3_int64>(kMaxHeld, ahead - file->written));
    if (file->real->pMethods->xWrite(file->real, zeros, amount, file->written) != SQLITE_OK) return;
    Note(StoreCall::kWrite, StoreCall::kDone, file->path, file->written, zeros, amount);
    file->written += amount;
  }
}

// Every write of the layer reaches the platform's file here.
int WriteReal(StoreFile* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (!WriteAllowed(file->path)) return SQLITE_IOERR_WRITE;
  const int code = file->real->pMethods->xWrite(file->real, buffer, amount, offset);
  if (code == SQLITE_OK) Note(StoreCall::kWrite, StoreCall::kDone, file->path, offset, buffer, amount);
  if (code == SQLITE_OK && file->isLog) WriteZerosAhead(file, offset + amount);
  return code;
}

int WriteHeld(StoreFile* file) {
  if (file->heldSize == 0) return SQLITE_OK;
  const int code = WriteReal(file, file->held, file->heldSize, file->heldOffset);
  // Kept on failure: the commit that needs them writes them again or fails.
  if (code == SQLITE_OK) file->heldSize = 0;
  return code;
}

int WriteHeldFrames(StoreFile* file) { return file->isLog ? WriteHeld(file) : SQLITE_OK; }

int Close(sqlite3_file* file) {
  StoreFile* self = Of(file);
  const int written = WriteHeldFrames(self);
  {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    if (self->isLog && self->database != nullptr) self->database->log = nullptr;
    if (!self->isLog && self->name != nullptr) {
      auto it = g_databases.find(self->name);
      if (it != g_databases.end() && it->second == self) g_databases.erase(it);
      if (self->log != nullptr) self->log->database = nullptr;
    }
  }
  const int closed = self->real->pMethods->xClose(self->real);
  sqlite3_free(self->held);
  self->held = nullptr;
  return written != SQLITE_OK ? written : closed;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  StoreFile* self = Of(file);
  // Held only where giving up the write lock can let them go (see ShmLock).
  if (!self->isLog || self->database == nullptr || amount <= 0) {
    if (const int code = WriteHeldFrames(self); code != SQLITE_OK) return code;
    return WriteReal(self, buffer, amount, offset);
  }
  if (self->heldSize > 0 &&
      (offset != self->heldOffset + self->heldSize || self->heldSize + amount > kMaxHeld)) {
    // Not the next bytes (a frame written again, a new log), or a run long
    // enough: what is held goes first, in order.
    if (const int code = WriteHeld(self); code != SQLITE_OK) return code;
  }
  if (self->heldSize == 0) self->heldOffset = offset;
  const int size = self->heldSize + amount;
  if (size > self->heldCapacity) {
    const int capacity = std::max(size, self->heldCapacity * 2);
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc(self->held, capacity));
    if (grown == nullptr) {
      if (const int code = WriteHeld(self); code != SQLITE_OK) return code;
      return WriteReal(self, buffer, amount, offset);
    }
    self->held = grown;
    self->heldCapacity = capacity;
  }
  std::memcpy(self->held + self->heldSize, buffer, static_cast<size_t>(amount));
  self->heldSize = size;
  const bool endsCommit = self->commitFrame && amount != kFrameHeaderSize;
  self->commitFrame = false;
  if (amount == kFrameHeaderSize) {
    // A frame's header: its second word is the database's size after a
    // commit, zero on every other frame.
    const auto* header = static_cast<const unsigned char*>(buffer);
    self->commitFrame = (header[4] | header[5] | header[6] | header[7]) != 0;
  }
  // Once written, a commit is on the file before its readers can see it.
  if (endsCommit) return WriteHeld(self);
  return SQLITE_OK;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (!ChangeAllowed(Of(file)->path)) return SQLITE_IOERR_TRUNCATE;
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  Of(file)->written = -1;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags) {
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  StoreFile* self = Of(file);
  int code = SQLITE_OK;
  const bool done = Flushed(self->path, [&] {
    Note(StoreCall::kFileFlush, StoreCall::kStarting, self->path);
    code = self->real->pMethods->xSync(self->real, flags);
    const bool synced = code == SQLITE_OK;
    Note(StoreCall::kFileFlush, synced ? StoreCall::kDone : StoreCall::kFailed, self->path);
    if (synced && self->syncsFolder) {
      self->syncsFolder = false;
      Note(StoreCall::kFolderFlush, StoreCall::kDone, FolderOf(self->path).c_str());
    }
    return synced;
  });
  if (done) return SQLITE_OK;
  return code != SQLITE_OK ? code : SQLITE_IOERR_FSYNC;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}

int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  StoreFile* self = Of(file);
  // Used by this connection only, as its log is, so no lock is needed here.
  if (StoreFile* log = self->log; log != nullptr && log->heldSize > 0) {
    const int code = WriteHeld(log);
    if ((flags & SQLITE_SHM_UNLOCK) && offset == 0) {
      // Giving up the write lock: every commit went out with its last page,
      // so what is still held belongs to one rolled back. Another connection
      // may write there next.
      log->heldSize = 0;
    } else if (code != SQLITE_OK) {
      return code;
    }
  }
  return self->real->pMethods->xShmLock(self->real, offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) {
  // Comes before a commit is made visible: a header whose checksum the
  // commit wrote again (after frames written twice) is on the file first.
  if (StoreFile* log = Of(file)->log; log != nullptr) WriteHeld(log);
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  if (const int code = WriteHeldFrames(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, pointer);
}

// One table per version of the platform's, so that SQLite asks for what the
// platform's file has, and no more.
sqlite3_io_methods MethodsOfVersion(int version) {
  sqlite3_io_methods methods{};
  methods.iVersion = version;
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xUnlock = Unlock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSize;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  if (version >= 2) {
    methods.xShmMap = ShmMap;
    methods.xShmLock = ShmLock;
    methods.xShmBarrier = ShmBarrier;
    methods.xShmUnmap = ShmUnmap;
  }
  if (version >= 3) {
    methods.xFetch = Fetch;
    methods.xUnfetch = Unfetch;
  }
  return methods;
}

const sqlite3_io_methods kMethods[3] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  StoreFile* self = Of(file);
  std::memset(self, 0, sizeof(StoreFile));
  self->real = reinterpret_cast<sqlite3_file*>(self + 1);
  self->isLog = (flags & SQLITE_OPEN_WAL) != 0;
  self->path = name;
  self->written = -1;
  // As the platform's: the first flush of a journal or log it may create
  // flushes its folder too.
  self->syncsFolder = name != nullptr && (flags & SQLITE_OPEN_CREATE) != 0 &&
                      (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL)) != 0;
  SeeFile(name);
  const bool existed = name == nullptr || ::access(name, F_OK) == 0;
  const int code = g_platform->xOpen(g_platform, name, self->real, flags, outFlags);
  // SQLite closes a file whose methods are set, even when its open failed.
  if (self->real->pMethods == nullptr) {
    file->pMethods = nullptr;
    return code;
  }
  if (!existed && code == SQLITE_OK) Note(StoreCall::kCreate, StoreCall::kDone, name);
  if (name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    if (self->isLog) {
      // The log's name leads back to the database's, the very pointer.
      auto it = g_databases.find(sqlite3_filename_database(name));
      if (it != g_databases.end() && it->second->log == nullptr) {
        self->database = it->second;
        it->second->log = self;
      }
    } else {
      self->name = name;
      g_databases[name] = self;
    }
  }
  int version = self->real->pMethods->iVersion;
  if (version < 1) version = 1;
  if (version > 3) version = 3;
  file->pMethods = &kMethods[version - 1];
  return code;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (!ChangeAllowed(name)) return SQLITE_IOERR_DELETE;
  const int code = g_platform->xDelete(g_platform, name, syncDir);
  if (code == SQLITE_OK) Forget(name);
  return code;
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_platform->xAccess(g_platform, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_platform->xFullPathname(g_platform, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_platform->xDlOpen(g_platform, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_platform->xDlError(g_platform, size, out); }
void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return g_platform->xDlSym(g_platform, library, symbol);
}
void DlClose(sqlite3_vfs*, void* library) { g_platform->xDlClose(g_platform, library); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_platform->xRandomness(g_platform, size, out); }
thread_local long long t_slept = 0;
int Sleep(sqlite3_vfs*, int microseconds) {
  t_slept += microseconds;
  return g_platform->xSleep(g_platform, microseconds);
}
int CurrentTime(sqlite3_vfs*, double* out) { return g_platform->xCurrentTime(g_platform, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return g_platform->xGetLastError ? g_platform->xGetLastError(g_platform, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  if (g_platform->iVersion >= 2 && g_platform->xCurrentTimeInt64)
    return g_platform->xCurrentTimeInt64(g_platform, out);
  double days = 0;
  const int code = g_platform->xCurrentTime(g_platform, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return code;
}

sqlite3_vfs g_storeVfs{};

bool Register() {
  sqlite3_initialize();
  g_platform = sqlite3_vfs_find(nullptr);
  if (g_platform == nullptr) return false;
  g_storeVfs.iVersion = 2;
  g_storeVfs.szOsFile = static_cast<int>(sizeof(StoreFile)) + g_platform->szOsFile;
  g_storeVfs.mxPathname = g_platform->mxPathname;
  g_storeVfs.zName = "zv-store";
  g_storeVfs.xOpen = Open;
  g_storeVfs.xDelete = Delete;
  g_storeVfs.xAccess = Access;
  g_storeVfs.xFullPathname = FullPathname;
  g_storeVfs.xDlOpen = DlOpen;
  g_storeVfs.xDlError = DlError;
  g_storeVfs.xDlSym = DlSym;
  g_storeVfs.xDlClose = DlClose;
  g_storeVfs.xRandomness = Randomness;
  g_storeVfs.xSleep = Sleep;
  g_storeVfs.xCurrentTime = CurrentTime;
  g_storeVfs.xGetLastError = GetLastError;
  g_storeVfs.xCurrentTimeInt64 = CurrentTimeInt64;
  return sqlite3_vfs_register(&g_storeVfs, 0) == SQLITE_OK;
}

}  // namespace

long long StoreSleptMicroseconds() { return t_slept; }

const char* StoreVfsName() {
  static const bool registered = Register();
  return registered ? g_storeVfs.zName : nullptr;
}

bool FlushStoreFile(const std::string& path) {
  return Flushed(path.c_str(), [&path] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool done = SyncDescriptor(fd, path.c_str(), StoreCall::kFileFlush);
    ::close(fd);
    return done && FlushFolderIfChanged(path);
  });
}

bool FlushNameOf(const std::string& path) { return FlushFolderIfChanged(path); }

void SetStoreCallRecorder(StoreCallRecorder recorder) {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  g_recording = static_cast<bool>(recorder);
  g_recorder = std::move(recorder);
}

void NoteSystemFlush(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode)) ++t_systemFileFlushes;
}

void SetStoreFlushTime(int microseconds) { g_flushMicros = microseconds < 0 ? -1 : microseconds; }

long StoreFlushCount() { return g_flushes.load(); }

void StartPowerCutMode(int cutAtWrite) {
  std::lock_guard<std::mutex> lock(g_cutMutex);
  g_cutWrites = 0;
  g_cutAt = cutAtWrite;
  g_cutCame = false;
  g_flushedContent.clear();
  g_cutOn = true;
}

int PowerCutWrites() {
  std::lock_guard<std::mutex> lock(g_cutMutex);
  return g_cutWrites;
}

bool PowerCutCame() {
  std::lock_guard<std::mutex> lock(g_cutMutex);
  return g_cutCame;
}

void ApplyPowerCut() {
  std::lock_guard<std::mutex> lock(g_cutMutex);
  for (const auto& [path, content] : g_flushedContent) {
    if (!content) {
      ::unlink(path.c_str());
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        size_t written = 0;
        while (written < content->size()) {
          const ssize_t count = ::write(fd, content->data() + written, content->size() - written);
          if (count <= 0) break;
          written += static_cast<size_t>(count);
        }
        ::close(fd);
      }
    }
    ::unlink((path + "-shm").c_str());
  }
  g_flushedContent.clear();
  g_cutCame = false;
  g_cutOn = false;
}

}  // namespace Zuvonet
