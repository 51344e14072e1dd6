#include "messaging/core/store/StoreVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace Zuvonet {

namespace {

constexpr int kFrameHeaderSize = 24;

// Ahead of the platform's own file, which follows it in the same block.
struct StoreFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool log;  // the write-ahead log
  // A frame header written last, not yet on the file: it goes with the page
  // that follows it, or on its own before anything else touches the file.
  bool headerHeld;
  sqlite3_int64 headerOffset;
  unsigned char header[kFrameHeaderSize];
  // Header and page together (sqlite3_malloc'd).
  unsigned char* joined;
  int joinedSize;
};
static_assert(sizeof(StoreFile) % 8 == 0, "the platform's file follows, aligned");

sqlite3_vfs* g_platform = nullptr;

StoreFile* Of(sqlite3_file* file) { return reinterpret_cast<StoreFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Of(file)->real; }

int WriteHeldHeader(StoreFile* file) {
  if (!file->headerHeld) return SQLITE_OK;
  file->headerHeld = false;
  return file->real->pMethods->xWrite(file->real, file->header, kFrameHeaderSize, file->headerOffset);
}

int Close(sqlite3_file* file) {
  StoreFile* self = Of(file);
  const int written = WriteHeldHeader(self);
  const int closed = self->real->pMethods->xClose(self->real);
  sqlite3_free(self->joined);
  self->joined = nullptr;
  return written != SQLITE_OK ? written : closed;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  StoreFile* self = Of(file);
  if (!self->log) return self->real->pMethods->xWrite(self->real, buffer, amount, offset);
  if (self->headerHeld && offset == self->headerOffset + kFrameHeaderSize && amount > 0) {
    const int size = kFrameHeaderSize + amount;
    if (size > self->joinedSize) {
      auto* grown = static_cast<unsigned char*>(sqlite3_realloc(self->joined, size));
      if (grown == nullptr) return SQLITE_IOERR_NOMEM;
      self->joined = grown;
      self->joinedSize = size;
    }
    std::memcpy(self->joined, self->header, kFrameHeaderSize);
    std::memcpy(self->joined + kFrameHeaderSize, buffer, static_cast<size_t>(amount));
    self->headerHeld = false;
    return self->real->pMethods->xWrite(self->real, self->joined, size, self->headerOffset);
  }
  if (const int code = WriteHeldHeader(self); code != SQLITE_OK) return code;
  if (amount == kFrameHeaderSize) {
    std::memcpy(self->header, buffer, kFrameHeaderSize);
    self->headerOffset = offset;
    self->headerHeld = true;
    return SQLITE_OK;
  }
  return self->real->pMethods->xWrite(self->real, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
  return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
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
  return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  if (const int code = WriteHeldHeader(Of(file)); code != SQLITE_OK) return code;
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
  self->log = (flags & SQLITE_OPEN_WAL) != 0;
  const int code = g_platform->xOpen(g_platform, name, self->real, flags, outFlags);
  // SQLite closes a file whose methods are set, even when its open failed.
  if (self->real->pMethods == nullptr) {
    file->pMethods = nullptr;
    return code;
  }
  int version = self->real->pMethods->iVersion;
  if (version < 1) version = 1;
  if (version > 3) version = 3;
  file->pMethods = &kMethods[version - 1];
  return code;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_platform->xDelete(g_platform, name, syncDir); }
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
int Sleep(sqlite3_vfs*, int microseconds) { return g_platform->xSleep(g_platform, microseconds); }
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

const char* StoreVfsName() {
  static const bool registered = Register();
  return registered ? g_storeVfs.zName : nullptr;
}

}  // namespace Zuvonet
