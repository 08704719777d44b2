/*
 * Turns a BLF file into a stream of BlfObject records and those into text. ForEachObject holds the
 * file handle and the loop: it peeks an object's base header, lets ReadObject pick the record
 * layout by type and hands the result to the callback. ReadBlf is the same loop with a callback
 * that collects. The fields text is built while reading, so Line only joins the type name, the
 * time and that text. No state outlives a call; the handle and the current object are locals of
 * the loop.
 */
#include "qlv/blfdump/BlfDump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qlv::blfdump {
namespace {

struct TypeName {
  uint32_t type;
  const char* name;
};

// Used for names only: a type listed here still has empty fields unless ReadObject has a case for
// it, as with CAN_MESSAGE2. The lookup compares type numbers, so the order of the entries does not
// matter.
constexpr TypeName kTypeNames[] = {
    {BL_OBJ_TYPE_CAN_MESSAGE, "CAN_MESSAGE"},
    {BL_OBJ_TYPE_CAN_ERROR, "CAN_ERROR"},
    {BL_OBJ_TYPE_CAN_OVERLOAD, "CAN_OVERLOAD"},
    {BL_OBJ_TYPE_CAN_STATISTIC, "CAN_STATISTIC"},
    {BL_OBJ_TYPE_APP_TRIGGER, "APP_TRIGGER"},
    {BL_OBJ_TYPE_ENV_INTEGER, "ENV_INTEGER"},
    {BL_OBJ_TYPE_ENV_DOUBLE, "ENV_DOUBLE"},
    {BL_OBJ_TYPE_ENV_STRING, "ENV_STRING"},
    {BL_OBJ_TYPE_ENV_DATA, "ENV_DATA"},
    {BL_OBJ_TYPE_LOG_CONTAINER, "LOG_CONTAINER"},
    {BL_OBJ_TYPE_LIN_MESSAGE, "LIN_MESSAGE"},
    {BL_OBJ_TYPE_LIN_CRC_ERROR, "LIN_CRC_ERROR"},
    {BL_OBJ_TYPE_LIN_DLC_INFO, "LIN_DLC_INFO"},
    {BL_OBJ_TYPE_LIN_RCV_ERROR, "LIN_RCV_ERROR"},
    {BL_OBJ_TYPE_LIN_SND_ERROR, "LIN_SND_ERROR"},
    {BL_OBJ_TYPE_LIN_SLV_TIMEOUT, "LIN_SLV_TIMEOUT"},
    {BL_OBJ_TYPE_LIN_SCHED_MODCH, "LIN_SCHED_MODCH"},
    {BL_OBJ_TYPE_LIN_SYN_ERROR, "LIN_SYN_ERROR"},
    {BL_OBJ_TYPE_LIN_BAUDRATE, "LIN_BAUDRATE"},
    {BL_OBJ_TYPE_LIN_SLEEP, "LIN_SLEEP"},
    {BL_OBJ_TYPE_LIN_WAKEUP, "LIN_WAKEUP"},
    {BL_OBJ_TYPE_MOST_SPY, "MOST_SPY"},
    {BL_OBJ_TYPE_MOST_CTRL, "MOST_CTRL"},
    {BL_OBJ_TYPE_MOST_LIGHTLOCK, "MOST_LIGHTLOCK"},
    {BL_OBJ_TYPE_MOST_STATISTIC, "MOST_STATISTIC"},
    {BL_OBJ_TYPE_FLEXRAY_DATA, "FLEXRAY_DATA"},
    {BL_OBJ_TYPE_CAN_DRIVER_ERROR, "CAN_DRIVER_ERROR"},
    {BL_OBJ_TYPE_MOST_PKT2, "MOST_PKT2"},
    {BL_OBJ_TYPE_MOST_GENREG, "MOST_GENREG"},
    {BL_OBJ_TYPE_FLEXRAY_MESSAGE, "FLEXRAY_MESSAGE"},
    {BL_OBJ_TYPE_LIN_CHECKSUM_INFO, "LIN_CHECKSUM_INFO"},
    {BL_OBJ_TYPE_GPS_EVENT, "GPS_EVENT"},
    {BL_OBJ_TYPE_FR_STATUS, "FR_STATUS"},
    {BL_OBJ_TYPE_FR_RCVMESSAGE, "FR_RCVMESSAGE"},
    {BL_OBJ_TYPE_LIN_MESSAGE2, "LIN_MESSAGE2"},
    {BL_OBJ_TYPE_APP_TEXT, "APP_TEXT"},
    {BL_OBJ_TYPE_FR_RCVMESSAGE_EX, "FR_RCVMESSAGE_EX"},
    {BL_OBJ_TYPE_MOST_STATISTICEX, "MOST_STATISTICEX"},
    {BL_OBJ_TYPE_MOST_ALLOCTAB, "MOST_ALLOCTAB"},
    {BL_OBJ_TYPE_ETHERNET_FRAME, "ETHERNET_FRAME"},
    {BL_OBJ_TYPE_CAN_ERROR_EXT, "CAN_ERROR_EXT"},
    {BL_OBJ_TYPE_MOST_150_MESSAGE, "MOST_150_MESSAGE"},
    {BL_OBJ_TYPE_MOST_150_PKT, "MOST_150_PKT"},
    {BL_OBJ_TYPE_MOST_ETHERNET_PKT, "MOST_ETHERNET_PKT"},
    {BL_OBJ_TYPE_MOST_SYSTEM_EVENT, "MOST_SYSTEM_EVENT"},
    {BL_OBJ_TYPE_MOST_150_ALLOCTAB, "MOST_150_ALLOCTAB"},
    {BL_OBJ_TYPE_CAN_MESSAGE2, "CAN_MESSAGE2"},
    {BL_OBJ_TYPE_CAN_FD_MESSAGE, "CAN_FD_MESSAGE"},
    {BL_OBJ_TYPE_CAN_FD_MESSAGE_64, "CAN_FD_MESSAGE_64"},
    {BL_OBJ_TYPE_CAN_FD_ERROR_64, "CAN_FD_ERROR_64"},
    {BL_OBJ_TYPE_RESTORE_POINT, "RESTORE_POINT"},
    {BL_OBJ_TYPE_ETHERNET_FRAME_EX, "ETHERNET_FRAME_EX"},
};

// The attribute lets the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not accept it there on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 255 characters. Callers therefore format only numbers here and append the
// path, data bytes and strings with std::string.
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Reads the next object into `record` (of the peeked type) and fills the
// object's header fields; false when the library refuses it.
template <typename Record>
bool ReadRecord(BLHANDLE handle, const VBLObjectHeaderBase& peeked, Record& record, BlfObject& object) {
  // Whatever the library leaves unfilled reads as zero or null instead of stack garbage. Record
  // must be a plain struct that starts with mHeader for this and for the call below.
  std::memset(&record, 0, sizeof record);
  // The library takes the type and size of the object from the peeked base, so it must be in place
  // before the read.
  record.mHeader.mBase = peeked;
  if (BLReadObjectSecure(handle, &record.mHeader.mBase, sizeof record) == 0) return false;
  object.objectFlags = record.mHeader.mObjectFlags;
  object.time = record.mHeader.mObjectTimeStamp;
  return true;
}

// Reads one object of a type without a field list here: only its header
// counts. Any record fits the buffer; the library allocates variable data,
// which is released again.
bool ReadOther(BLHANDLE handle, const VBLObjectHeaderBase& peeked, BlfObject& object) {
  // Aligned to 8 because the buffer is viewed through header structs with 64-bit time stamps.
  alignas(8) unsigned char buffer[4096] = {};
  auto* base = reinterpret_cast<VBLObjectHeaderBase*>(buffer);
  *base = peeked;
  // A refused read is not yet a failure: the object is skipped and reported with flags and time 0,
  // so that the loop can go on. Only a failed skip gives false.
  if (BLReadObjectSecure(handle, base, sizeof buffer) == 0) return BLSkipObject(handle, base) != 0;
  // The header size, not the object type, decides which of the two header layouts is used.
  if (peeked.mHeaderSize == BL_HEADER2_SIZE) {
    const auto* header = reinterpret_cast<const VBLObjectHeader2*>(buffer);
    object.objectFlags = header->mObjectFlags;
    object.time = header->mObjectTimeStamp;
  } else {
    const auto* header = reinterpret_cast<const VBLObjectHeader*>(buffer);
    object.objectFlags = header->mObjectFlags;
    object.time = header->mObjectTimeStamp;
  }
  (void)BLFreeObject(handle, base);  // records without pointers have nothing to free
  return true;
}

bool ReadObject(BLHANDLE handle, const VBLObjectHeaderBase& peeked, BlfObject& object) {
  object.type = peeked.mObjectType;
  switch (peeked.mObjectType) {
    case BL_OBJ_TYPE_CAN_MESSAGE: {
      VBLCANMessage r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      // Channel 1, flags 0, DLC 2 and id 0x123 give "ch=1 flags=0x00 dlc=2 id=0x123 data=" and two
      // bytes in hex. The DLC is printed as stored, but at most 8 bytes follow: with 15 the text
      // says dlc=15 and shows 8.
      object.fields = Format("ch=%u flags=0x%02X dlc=%u id=0x%X data=", r.mChannel, r.mFlags, r.mDLC, r.mID) +
                      Hex(r.mData, r.mDLC < 8 ? r.mDLC : 8);
      return true;
    }
    case BL_OBJ_TYPE_CAN_FD_MESSAGE_64: {
      VBLCANFDMessage64 r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      // In CAN FD the DLC is a code, not a length (15 means 64 bytes), so the valid byte count
      // sets how much data is shown, capped at 64.
      object.fields = Format("ch=%u dlc=%u valid=%u id=0x%X flags=0x%X dir=%u crc=0x%X data=", r.mChannel, r.mDLC,
                             r.mValidDataBytes, r.mID, r.mFlags, r.mDir, r.mCRC) +
                      Hex(r.mData, r.mValidDataBytes < 64 ? r.mValidDataBytes : 64);
      return true;
    }
    case BL_OBJ_TYPE_CAN_ERROR_EXT: {
      VBLCANErrorFrameExt r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      object.fields = Format("ch=%u flags=%u ecc=%u id=0x%X", r.mChannel, r.mFlags, r.mECC, r.mID);
      return true;
    }
    case BL_OBJ_TYPE_CAN_FD_ERROR_64: {
      VBLCANFDErrorFrame64 r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      object.fields = Format("ch=%u ecc=%u flags=%u extflags=0x%X crc=0x%X", r.mChannel, r.mECC, r.mFlags,
                             r.mExtFlags, r.mCRC);
      return true;
    }
    case BL_OBJ_TYPE_CAN_OVERLOAD: {
      VBLCANOverloadFrame r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      object.fields = Format("ch=%u", r.mChannel);
      return true;
    }
    case BL_OBJ_TYPE_CAN_DRIVER_ERROR: {
      VBLCANDriverError r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      object.fields = Format("ch=%u tx=%u rx=%u code=%u", r.mChannel, r.mTXErrors, r.mRXErrors, r.mErrorCode);
      return true;
    }
    case BL_OBJ_TYPE_APP_TRIGGER: {
      VBLAppTrigger r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      object.fields = Format("ch=%u flags=%u", r.mChannel, r.mFlags);
      return true;
    }
    case BL_OBJ_TYPE_ENV_STRING: {
      VBLEnvironmentVariable r;
      if (!ReadRecord(handle, peeked, r, object)) return false;
      // The lengths come from the record, not from a terminator. A null name becomes an empty
      // string and null data is passed with length 0, so neither is dereferenced. Both texts are
      // copied here, before BLFreeObject releases the memory they point to.
      object.fields = std::string(r.mName != nullptr ? r.mName : "", r.mName != nullptr ? r.mNameLength : 0) + "=" +
                      Escape(r.mData, r.mData != nullptr ? r.mDataLength : 0);
      (void)BLFreeObject(handle, &r.mHeader.mBase);
      return true;
    }
    default:
      return ReadOther(handle, peeked, object);
  }
}

}  // namespace

// The callback gets a reference to an object that the next turn overwrites, so it must copy what
// it wants to keep. The error text is written only when the result is false.
bool ForEachObject(const std::string& path, VBLFileStatisticsEx& statistics,
                   const std::function<void(const BlfObject&)>& each, std::string& error) {
  // Cleared before the open, so a failed open leaves zeros rather than figures from an earlier
  // file.
  statistics = VBLFileStatisticsEx{};
  BLHANDLE handle = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  if (handle == BL_INVALID_HANDLE_VALUE) {
    error = "cannot open " + path + " as a BLF file";
    return false;
  }
  // The library reads this size to know how large the caller's structure is, so it is set before
  // the call.
  statistics.mStatisticsSize = sizeof statistics;
  (void)BLGetFileStatisticsEx(handle, &statistics);  // zeros when refused
  bool ok = true;
  size_t count = 0;
  VBLObjectHeaderBase base{};
  BlfObject object;
  // Peeking does not move past the object; ReadObject must read or skip it before the next turn.
  while (BLPeekObject(handle, &base) != 0) {
    // ReadOther never touches the fields, so without this reset they would show the previous
    // object's text.
    object = BlfObject{};
    if (!ReadObject(handle, base, object)) {
      // The count is the zero-based index of the failing object: after three delivered objects the
      // text says "object 3".
      error = Format("object %zu (type %u, %u bytes) cannot be read", count, base.mObjectType, base.mObjectSize);
      ok = false;
      // Leaves the loop instead of returning, so that the handle is still closed.
      break;
    }
    each(object);
    ++count;
  }
  (void)BLCloseHandle(handle);  // a file opened for reading has nothing to complete
  return ok;
}

bool ReadBlf(const std::string& path, BlfContents& out, std::string& error) {
  out = BlfContents{};
  return ForEachObject(
      path, out.statistics, [&](const BlfObject& object) { out.objects.push_back(object); }, error);
}

std::string ObjectTypeName(uint32_t type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  return "TYPE_" + std::to_string(type);
}

// An overload frame on channel 1 at time 5000 gives "CAN_OVERLOAD t=5000 ch=1". The time is the
// raw stamp; its unit is in objectFlags and is not printed.
std::string Line(const BlfObject& object) {
  std::string line = ObjectTypeName(object.type) + " t=" + std::to_string(object.time);
  if (!object.fields.empty()) line += " " + object.fields;
  return line;
}

std::map<uint32_t, uint64_t> CountByType(const std::vector<BlfObject>& objects) {
  std::map<uint32_t, uint64_t> counts;
  // A type seen for the first time starts at 0, so types that do not occur have no entry.
  for (const BlfObject& o : objects) ++counts[o.type];
  return counts;
}

std::string Hex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High half first: 0x3F becomes "3F".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

std::string Escape(const uint8_t* data, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = data[i];
    switch (c) {
      // Doubling the backslash keeps the output unambiguous: a backslash in the data cannot be
      // taken for the start of an escape.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          // Always two digits, so a zero byte becomes \x00 and does not end the text.
          out += Format("\\x%02X", c);
        }
    }
  }
  return out;
}

}  // namespace qlv::blfdump
