// The read side of the BLF library through its C entry points, over a
// fuzzed file: statistics, then every object peeked and read into a record
// (or skipped when the library has no record for it), its variable data
// read to the last byte and released. Every object must come out whole or
// be passed over; the walk must end.
//
// Input: the BLF file. Objects are read alternately with BLReadObject and
// BLReadObjectSecure; every fourth object is skipped unread.
//
// The library reads containers ahead on a thread of its own when the caller
// may use more than one processor. Starting that thread costs ten times the
// rest of a run under the sanitizers, and the walk over the file is the same
// either way, so seven inputs in eight (those whose size is not a multiple
// of 8) are read with the calling thread bound to one processor: the
// containers are then inflated on it.
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "FuzzSupport.h"
#include "binlog/binlog.h"

namespace {

namespace fs = std::filesystem;

const fs::path& BlfPath() {
  static const fs::path path = qlv::fuzz::Scratch() / "in.blf";
  return path;
}

void Touch(const void* p, uint64_t length) {
  if (length == 0) return;
  FUZZ_CHECK(p != nullptr);
  const auto* b = static_cast<const uint8_t*>(p);
  uint8_t sum = 0;
  for (uint64_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  asm volatile("" : : "r"(sum));
}

// Reads the variable data the library allocated for the records that carry
// pointers: a length beyond the allocation is caught by the sanitizer.
void TouchVariableData(const VBLObjectHeaderBase* base) {
  switch (base->mObjectType) {
    case BL_OBJ_TYPE_ENV_INTEGER:
    case BL_OBJ_TYPE_ENV_DOUBLE:
    case BL_OBJ_TYPE_ENV_STRING:
    case BL_OBJ_TYPE_ENV_DATA: {
      const auto* r = reinterpret_cast<const VBLEnvironmentVariable*>(base);
      Touch(r->mName, r->mNameLength);
      Touch(r->mData, r->mDataLength);
      break;
    }
    case BL_OBJ_TYPE_ETHERNET_FRAME: {
      const auto* r = reinterpret_cast<const VBLEthernetFrame*>(base);
      Touch(r->mPayLoad, r->mPayLoadLength);
      break;
    }
    case BL_OBJ_TYPE_ETHERNET_FRAME_EX: {
      const auto* r = reinterpret_cast<const VBLEthernetFrameEx*>(base);
      Touch(r->mFrameData, r->mFrameLength);
      break;
    }
    case BL_OBJ_TYPE_MOST_ALLOCTAB: {
      const auto* r = reinterpret_cast<const VBLMostAllocTab*>(base);
      Touch(r->mTableData, r->mLength);
      break;
    }
    case BL_OBJ_TYPE_MOST_150_ALLOCTAB: {
      const auto* r = reinterpret_cast<const VBLMost150AllocTab*>(base);
      Touch(r->mTableData, r->mLength);
      break;
    }
    case BL_OBJ_TYPE_MOST_150_MESSAGE: {
      const auto* r = reinterpret_cast<const VBLMost150Message*>(base);
      Touch(r->mMsg, r->mMsgLen);
      break;
    }
    case BL_OBJ_TYPE_MOST_150_PKT: {
      const auto* r = reinterpret_cast<const VBLMost150Pkt*>(base);
      Touch(r->mPktData, r->mPktDataLength);
      break;
    }
    case BL_OBJ_TYPE_MOST_PKT2: {
      const auto* r = reinterpret_cast<const VBLMostPkt2*>(base);
      Touch(r->mPktData, r->mPktDataLength);
      break;
    }
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT: {
      const auto* r = reinterpret_cast<const VBLMostEthernetPkt*>(base);
      Touch(r->mPktData, r->mPktDataLength);
      break;
    }
    default:
      break;
  }
}

// Binds the calling thread to its first processor while it lives, then
// gives the thread its processors back.
class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      bound_ = sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneProcessor() {
    if (bound_) (void)sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_;
  bool bound_ = false;
};

void ReadAll(const uint8_t* data, size_t size) {
  qlv::fuzz::WriteFile(BlfPath(), data, size);
  BLHANDLE h = BLCreateFile(BlfPath().c_str(), BL_GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return;

  VBLFileStatistics stats{};
  stats.mStatisticsSize = sizeof stats;
  (void)BLGetFileStatistics(h, &stats);
  VBLFileStatisticsEx statsEx{};
  statsEx.mStatisticsSize = sizeof statsEx;
  (void)BLGetFileStatisticsEx(h, &statsEx);

  // Larger than every record; aligned for the records' 64-bit fields.
  alignas(16) static uint8_t record[4096];
  auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record);
  // A walk that stops making progress is caught by libFuzzer's time limit
  // (compressed containers may hold far more objects than the input has
  // bytes).
  uint64_t objects = 0;
  while (BLPeekObject(h, base)) {
    ++objects;
    FUZZ_CHECK(base->mSignature == BL_OBJ_SIGNATURE);
    const VBLObjectHeaderBase peeked = *base;
    bool read = false;
    if (objects % 4 != 0) {
      std::memset(record + sizeof peeked, 0xA5, sizeof record - sizeof peeked);
      read = objects % 2 != 0 ? BLReadObject(h, base) != 0 : BLReadObjectSecure(h, base, sizeof record) != 0;
    }
    if (read) {
      FUZZ_CHECK(base->mObjectType == peeked.mObjectType);
      TouchVariableData(base);
      FUZZ_CHECK(BLFreeObject(h, base) != 0);
    } else {
      *base = peeked;
      if (!BLSkipObject(h, base)) break;
    }
  }
  FUZZ_CHECK(BLCloseHandle(h) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size % 8 == 0) {
    ReadAll(data, size);
  } else {
    OneProcessor inlineInflation;
    ReadAll(data, size);
  }
  return 0;
}
