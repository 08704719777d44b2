// The C entry points: handle table and exception barrier.
//
// A handle encodes a slot of a fixed table and that slot's generation, so a
// stale, forged or -1 handle is recognised without touching freed memory.
// Looking a handle up takes no lock: the table only changes under
// tableMutex in create and close, and a handle must not be closed while
// another call on it runs (see binlog.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "BlfReader.h"
#include "BlfWriter.h"
#include "Codec.h"
#include "binlog/binlog.h"

namespace binlog {
namespace {

// Once registered, a file holds exactly one of the two pointers, and which one is set is the
// handle's mode. Writing calls on a handle opened for reading find a null writer and answer 0, and
// the reverse holds too.
struct OpenFile {
  std::unique_ptr<BlfWriter> writer;
  std::unique_ptr<BlfReader> reader;
};

// Must stay a power of two, because kSlots - 1 serves as a bit mask. 256 slots take 8 bits, which
// fill bits 1 to 8 of a handle; changing the count means changing the shift by 9 as well.
constexpr size_t kSlots = 256;

// A null file marks the slot free. The generation outlives the file, so that the slot's next user
// gets a different handle value.
struct Slot {
  std::atomic<OpenFile*> file{nullptr};
  std::atomic<uint64_t> generation{0};
};

std::array<Slot, kSlots> table;
std::mutex tableMutex;

// Handle value: generation << 9 | slot << 1 | 1. Odd, never 0; -1 would
// need a generation no slot reaches.
uintptr_t Encode(size_t slot, uint64_t generation) {
  // Slot 3 in generation 1 gives 512 | 6 | 1 = 519. Lookup undoes this with the same shifts, so
  // the two must change together.
  return static_cast<uintptr_t>((generation << 9) | (slot << 1) | 1u);
}

// Answers null for anything but a registered handle. Null and other even values fail the low-bit
// test, and the mask keeps the index inside the table whatever the value is.
OpenFile* Lookup(BLHANDLE handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & 1u) == 0) return nullptr;
  const size_t slot = (value >> 1) & (kSlots - 1);
  const uint64_t generation = static_cast<uint64_t>(value) >> 9;
  // A handle from an earlier use of the slot fails here. A forged generation 0 matches a slot
  // never used, but that slot's file is still null.
  if (table[slot].generation.load(std::memory_order_acquire) != generation) return nullptr;
  return table[slot].file.load(std::memory_order_acquire);
}

BlfWriter* Writer(BLHANDLE handle) {
  OpenFile* f = Lookup(handle);
  return f != nullptr ? f->writer.get() : nullptr;
}

BlfReader* Reader(BLHANDLE handle) {
  OpenFile* f = Lookup(handle);
  return f != nullptr ? f->reader.get() : nullptr;
}

// Takes ownership of the file and passes it to the first free slot. When all slots are taken, the
// file is destroyed on return and the caller gets the invalid handle.
BLHANDLE Register(std::unique_ptr<OpenFile> file) {
  std::lock_guard lock(tableMutex);
  for (size_t i = 0; i < kSlots; ++i) {
    if (table[i].file.load() != nullptr) continue;
    // Generations stay below 2^40: far beyond any run, far from -1.
    const uint64_t generation = (table[i].generation.load() + 1) & ((uint64_t{1} << 40) - 1);
    // The generation is stored before the file: the other way round, a stale handle could briefly
    // match the old generation and reach the new file. Wrapping round to 0 is turned into 1, as 0
    // marks a slot never used.
    table[i].generation.store(generation == 0 ? 1 : generation, std::memory_order_release);
    table[i].file.store(file.release(), std::memory_order_release);
    return reinterpret_cast<BLHANDLE>(Encode(i, table[i].generation.load()));
  }
  return BL_INVALID_HANDLE_VALUE;
}

// Looks the handle up under the lock, so of two closes of one handle only the first gets the file.
// The generation stays as it is; the null file alone makes the old handle fail until Register
// raises the number.
std::unique_ptr<OpenFile> Unregister(BLHANDLE handle) {
  std::lock_guard lock(tableMutex);
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return nullptr;
  const size_t slot = (reinterpret_cast<uintptr_t>(handle) >> 1) & (kSlots - 1);
  table[slot].file.store(nullptr, std::memory_order_release);
  return std::unique_ptr<OpenFile>(f);
}

// Runs body; any exception becomes the answer 0.
template <typename F>
int Guard(F&& body) noexcept {
  try {
    // An exception must not cross into a C caller, so every body passed here runs entirely inside
    // this try.
    return body() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace
}  // namespace binlog

namespace binlog {
namespace {

// Copies the figures into the caller's structure, never beyond the size it
// declares.
template <typename S>
bool FillStatistics(BLHANDLE handle, S* out) {
  // The smaller structure is the minimum for both variants, so a caller of the extended call may
  // declare just that common first part.
  if (out == nullptr || out->mStatisticsSize < sizeof(VBLFileStatistics)) return false;
  FileHeader h;
  uint32_t objectsRead = 0;
  if (BlfWriter* w = Writer(handle)) {
    h = w->Figures();
  } else if (BlfReader* r = Reader(handle)) {
    h = r->Header();
    objectsRead = r->ObjectsRead();
  } else {
    return false;
  }
  // The extended structure starts with the same fields in the same layout as the short one, so one
  // filled copy serves both.
  VBLFileStatisticsEx s{};
  // Repeats the caller's own value, so the copy below leaves that field unchanged.
  s.mStatisticsSize = out->mStatisticsSize;
  s.mApplicationID = h.applicationId;
  s.mApplicationMajor = h.applicationMajor;
  s.mApplicationMinor = h.applicationMinor;
  s.mApplicationBuild = static_cast<uint8_t>(h.applicationBuild);
  s.mFileSize = h.fileSize;
  s.mUncompressedFileSize = h.uncompressedSize;
  s.mObjectCount = h.objectCount;
  s.mObjectsRead = objectsRead;
  s.mMeasurementStartTime = h.measurementStartTime;
  s.mLastObjectTime = h.lastObjectTime;
  s.mRestorePointsOffset = h.restorePointsOffset;
  s.mCompressionLevel = h.compressionLevel;
  s.mApiNumber = h.apiNumber;
  // The copy is bounded by the declared size and by the caller's type: a VBLFileStatistics
  // declaring 200 bytes still receives only its own 32.
  const size_t n = std::min<size_t>(out->mStatisticsSize, sizeof(S));
  std::memcpy(static_cast<void*>(out), &s, std::min(n, sizeof s));
  return true;
}

}  // namespace
}  // namespace binlog

using namespace binlog;

extern "C" {

BLHANDLE BLCreateFile(const char* fileName, uint32_t desiredAccess) {
  if (fileName == nullptr) return BL_INVALID_HANDLE_VALUE;
  // Guard does not fit here, since failure is answered with the invalid handle and not with 0.
  try {
    auto file = std::make_unique<OpenFile>();
    if (desiredAccess == BL_GENERIC_WRITE) {
      file->writer = BlfWriter::Create(fileName);
      if (!file->writer) return BL_INVALID_HANDLE_VALUE;
    } else if (desiredAccess == BL_GENERIC_READ) {
      file->reader = BlfReader::Open(fileName);
      if (!file->reader) return BL_INVALID_HANDLE_VALUE;
    } else {
      return BL_INVALID_HANDLE_VALUE;
    }
    return Register(std::move(file));
  } catch (...) {
    return BL_INVALID_HANDLE_VALUE;
  }
}

int BLCloseHandle(BLHANDLE handle) { return BLCloseHandleEx(handle, nullptr, nullptr); }

int BLCloseHandleEx(BLHANDLE handle, uint64_t* objectsInFile, int* errorNumber) {
  // Set first: a handle that is not open tells nothing reached any file.
  if (objectsInFile != nullptr) *objectsInFile = 0;
  if (errorNumber != nullptr) *errorNumber = 0;
  return Guard([&] {
    // The handle is dead from here on, even if closing fails. The table lock is already released,
    // so a slow Close does not hold up other opens and closes.
    std::unique_ptr<OpenFile> file = Unregister(handle);
    if (!file) return false;
    if (!file->writer) return true;
    // The figures are taken after Close, and also when it fails, so the caller learns how much was
    // kept.
    const bool ok = file->writer->Close();
    if (objectsInFile != nullptr) *objectsInFile = file->writer->ObjectsInFile();
    if (errorNumber != nullptr) *errorNumber = file->writer->FirstError();
    return ok;
  });
}

int BLIsUnfinishedFileHead(const void* head, size_t size) {
  return Guard([&] {
    if (head == nullptr || size < kFileHeaderSize) return false;
    uint8_t created[kFileHeaderSize];
    // The comparison runs only if Encode succeeded, as the buffer is uninitialised before that.
    return BlfWriter::CreationHeader().Encode(created) && std::memcmp(head, created, sizeof created) == 0;
  });
}

int BLIsOwnFileHead(const void* head, size_t size, uint64_t fileSize) {
  return Guard([&] {
    if (head == nullptr && size != 0) return false;
    return BlfWriter::IsOwnHead(static_cast<const uint8_t*>(head), size, fileSize);
  });
}

int BLWriteObject(BLHANDLE handle, VBLObjectHeaderBase* base) {
  return Guard([&] {
    BlfWriter* w = Writer(handle);
    return w != nullptr && base != nullptr && w->Write(*base);
  });
}

int BLPeekObject(BLHANDLE handle, VBLObjectHeaderBase* base) {
  return Guard([&] {
    BlfReader* r = Reader(handle);
    return r != nullptr && base != nullptr && r->Peek(*base);
  });
}

// The base argument is ignored and may be null.
int BLSkipObject(BLHANDLE handle, VBLObjectHeaderBase* /*base*/) {
  return Guard([&] {
    BlfReader* r = Reader(handle);
    return r != nullptr && r->Skip();
  });
}

int BLReadObjectSecure(BLHANDLE handle, VBLObjectHeaderBase* base, size_t bufferSize) {
  return Guard([&] {
    BlfReader* r = Reader(handle);
    return r != nullptr && base != nullptr && r->Read(base, bufferSize);
  });
}

int BLReadObject(BLHANDLE handle, VBLObjectHeaderBase* base) {
  return Guard([&] {
    BlfReader* r = Reader(handle);
    if (r == nullptr || base == nullptr) return false;
    // Without a size the caller's record is taken to be the one of its type.
    const RecordInfo* info = FindRecord(base->mObjectType);
    return info != nullptr && r->Read(base, info->recordSize);
  });
}

// The handle only has to be open, in either mode, so records must be released before it is closed.
// mObjectType selects the release function and must still be the one the record was read with.
int BLFreeObject(BLHANDLE handle, VBLObjectHeaderBase* base) {
  return Guard([&] {
    if (Lookup(handle) == nullptr || base == nullptr) return false;
    const RecordInfo* info = FindRecord(base->mObjectType);
    if (info == nullptr) return false;
    info->release(base);
    return true;
  });
}

int BLSetApplication(BLHANDLE handle, uint8_t appId, uint8_t appMajor, uint8_t appMinor, uint8_t appBuild) {
  return Guard([&] {
    BlfWriter* w = Writer(handle);
    if (w == nullptr) return false;
    w->SetApplication(appId, appMajor, appMinor, appBuild);
    return true;
  });
}

int BLSetWriteOptions(BLHANDLE handle, uint32_t compression, uint32_t /*reserved*/) {
  return Guard([&] {
    BlfWriter* w = Writer(handle);
    return w != nullptr && w->SetCompression(compression);
  });
}

int BLSetMeasurementStartTime(BLHANDLE handle, const SYSTEMTIME* startTime) {
  return Guard([&] {
    BlfWriter* w = Writer(handle);
    if (w == nullptr || startTime == nullptr) return false;
    w->SetMeasurementStartTime(*startTime);
    return true;
  });
}


int BLGetFileStatistics(BLHANDLE handle, VBLFileStatistics* statistics) {
  return Guard([&] { return FillStatistics(handle, statistics); });
}

int BLGetFileStatisticsEx(BLHANDLE handle, VBLFileStatisticsEx* statistics) {
  return Guard([&] { return FillStatistics(handle, statistics); });
}

int BLFlushFileBuffers(BLHANDLE handle, uint32_t flags) {
  return Guard([&] {
    BlfWriter* w = Writer(handle);
    return w != nullptr && w->Flush(flags);
  });
}

// The text is a static string that the caller must not free.
const char* BLGetFileVersion(void) { return "1.0.0.0"; }

}  // extern "C"
