// Seeds of fuzz_blf_read: BLF files written by our BLF library, with one
// object of every type it has a record for (variable data of a few bytes),
// compressed and stored, and a file of plain CAN messages.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Codec.h"  // the library's own table of records: every type it writes
#include "Seeds.h"
#include "binlog/binlog.h"

namespace qlv::fuzz {
namespace {

namespace fs = std::filesystem;

// Shared by all records as their variable data. The lengths set below are 3, 4 or 8, so they stay
// within these 8 bytes.
uint8_t gBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
char gName[] = "xyz";

// Points the record's variable data at a few bytes; the bytes they add.
uint32_t SetVariableData(VBLObjectHeaderBase* base) {
  // The object type decides which record the header is cast to, so it must already be set. The
  // records only point at the static arrays, and the returned count goes into the object size.
  switch (base->mObjectType) {
    case BL_OBJ_TYPE_ENV_INTEGER:
    case BL_OBJ_TYPE_ENV_DOUBLE:
    case BL_OBJ_TYPE_ENV_STRING:
    case BL_OBJ_TYPE_ENV_DATA: {
      auto* r = reinterpret_cast<VBLEnvironmentVariable*>(base);
      r->mName = gName;
      r->mNameLength = 3;
      r->mData = gBytes;
      // A double value takes 8 bytes, the other kinds get 4; with the 3-byte name that adds 11 or
      // 7 bytes.
      r->mDataLength = base->mObjectType == BL_OBJ_TYPE_ENV_DOUBLE ? 8 : 4;
      return 3 + r->mDataLength;
    }
    case BL_OBJ_TYPE_ETHERNET_FRAME: {
      auto* r = reinterpret_cast<VBLEthernetFrame*>(base);
      r->mPayLoad = gBytes;
      r->mPayLoadLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_ETHERNET_FRAME_EX: {
      auto* r = reinterpret_cast<VBLEthernetFrameEx*>(base);
      r->mFrameData = gBytes;
      r->mFrameLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_ALLOCTAB: {
      auto* r = reinterpret_cast<VBLMostAllocTab*>(base);
      r->mTableData = gBytes;
      r->mLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_150_ALLOCTAB: {
      auto* r = reinterpret_cast<VBLMost150AllocTab*>(base);
      r->mTableData = gBytes;
      r->mLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_150_MESSAGE: {
      auto* r = reinterpret_cast<VBLMost150Message*>(base);
      r->mMsg = gBytes;
      r->mMsgLen = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_150_PKT: {
      auto* r = reinterpret_cast<VBLMost150Pkt*>(base);
      r->mPktData = gBytes;
      r->mPktDataLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_PKT2: {
      auto* r = reinterpret_cast<VBLMostPkt2*>(base);
      r->mPktData = gBytes;
      r->mPktDataLength = 3;
      return 3;
    }
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT: {
      auto* r = reinterpret_cast<VBLMostEthernetPkt*>(base);
      r->mPktData = gBytes;
      r->mPktDataLength = 3;
      return 3;
    }
    default:
      // Fail does not return, so no value is needed here. A variable-size record type added to the
      // library's table stops the seed writer until it gets a case above.
      Fail("a variable record the seed writer does not know", __FILE__, __LINE__);
  }
}

// Fills the common header and then the flags and time, which are reached through one of two header
// layouts picked by the record's header size. Times are in nanoseconds, as the flag says. Other
// fields are left alone, so the caller clears the record first.
void SetHeader(VBLObjectHeaderBase* base, const binlog::RecordInfo& info, uint32_t type, uint64_t time) {
  base->mSignature = BL_OBJ_SIGNATURE;
  base->mHeaderSize = info.headerSize;
  base->mHeaderVersion = 1;
  base->mObjectType = type;
  if (info.headerSize == BL_HEADER2_SIZE) {
    auto* h = reinterpret_cast<VBLObjectHeader2*>(base);
    h->mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
    h->mObjectTimeStamp = time;
    h->mOriginalTimeStamp = time;
  } else {
    auto* h = reinterpret_cast<VBLObjectHeader*>(base);
    h->mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
    h->mObjectTimeStamp = time;
  }
}

// A BLF file written with compression `level`; `every`: one object of each
// known type, else ten CAN messages.
Bytes WriteBlf(uint32_t level, bool every) {
  // Each call uses the same path and removes the file at the end, so calls must not overlap.
  const fs::path path = Scratch() / "seed.blf";
  BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  if (h == BL_INVALID_HANDLE_VALUE || !BLSetWriteOptions(h, level, 0) || !BLSetApplication(h, 1, 2, 3, 4))
    Fail("creating a seed BLF file", __FILE__, __LINE__);
  // A fixed start time, unlike the clock, does not change the seeds from run to run.
  SYSTEMTIME start{};
  start.wYear = 2026;
  start.wMonth = 1;
  start.wDay = 2;
  (void)BLSetMeasurementStartTime(h, &start);
  // One buffer serves every record in turn; it is aligned for the structs it is cast to and must
  // be at least as large as the biggest fixed part.
  alignas(16) uint8_t record[4096];
  auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record);
  uint64_t time = 1000;
  // Tries the type numbers 1 to 255 and passes over those the library has no record for.
  for (uint32_t type = 1; type < 256; ++type) {
    const binlog::RecordInfo* info = binlog::FindRecord(type);
    if (info == nullptr || (!every && type != BL_OBJ_TYPE_CAN_MESSAGE)) continue;
    for (int repeat = 0; repeat < (every ? 1 : 10); ++repeat) {
      // Clears what the previous record left, including its data pointers.
      std::memset(record, 0, sizeof record);
      // The time is raised before use, so the first object stands at 2000 ns and the tenth at
      // 11000 ns.
      SetHeader(base, *info, type, time += 1000);
      // Must follow SetHeader, which stores the object type that SetVariableData switches on.
      base->mObjectSize = info->fixedSize + (info->variable ? SetVariableData(base) : 0);
      if (type == BL_OBJ_TYPE_CAN_MESSAGE) {
        auto* can = reinterpret_cast<VBLCANMessage*>(base);
        can->mChannel = 1;
        can->mDLC = 8;
        // The ten messages of the CAN file get the ids 0x100 to 0x109; in the every-type file the
        // single one has 0x100.
        can->mID = 0x100u + static_cast<uint32_t>(repeat);
        std::memcpy(can->mData, gBytes, 8);
      }
      if (!BLWriteObject(h, base)) Fail("writing a seed BLF object", __FILE__, __LINE__);
    }
  }
  // Closed before reading back, so that the file is complete when its bytes are taken.
  if (!BLCloseHandle(h)) Fail("closing a seed BLF file", __FILE__, __LINE__);
  Bytes bytes = ReadFile(path);
  std::error_code ec;
  fs::remove(path, ec);
  return bytes;
}

void WriteSeeds(const SeedSink& sink) {
  sink("every-type-compressed", WriteBlf(6, true));
  sink("every-type-stored", WriteBlf(0, true));
  sink("can-stored", WriteBlf(0, false));
}

}  // namespace

// Registration happens during static initialisation, before main walks the table of writers.
QLV_FUZZ_SEEDS("blf_read", WriteSeeds);

}  // namespace qlv::fuzz
