// Every field of every record, of the file header and of the container
// header sits where the published BLF layout puts it, with its width.
//
// The tables below are written from the published layouts (offset and type
// of each field), not from the library's field lists: the writer and the
// reader share those lists, so a round trip cannot show two fields swapped.
// Each field is given marker bytes of its own, the object is written, and
// the marker must appear in the file at the table's offset, over the
// table's width. The fields of an object must tile it exactly, so a field
// the table forgot shows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <iomanip>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "BlfTestSupport.h"
#include "qlv/platform/Bytes.h"

namespace {

using namespace blftest;

// --- Marking fields ---

// Marker bytes: a field marked `first` holds first, first + 1, ... (mod
// 256) in file order.
uint64_t MarkerValue(uint32_t first, size_t width) {
  // The width may be 8 at most, because the shift by 8 * i has to stay below 64 bits. With first =
  // 0x11 and width 2 the result is 0x1211, which a little-endian file shows as 11 12.
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{static_cast<uint8_t>(first + i)} << (8 * i);
  return v;
}

// Sets a field (scalar or array) to its marker and puts the little-endian
// bytes it must have in the file into `expected`; answers its width.
template <typename T>
uint32_t MarkField(T& field, uint32_t first, uint8_t* expected) {
  // An array is marked element by element, and both the marker and the output pointer move on by
  // the bytes done so far. The whole array therefore carries one unbroken ramp whatever its
  // element type: a 17-byte array marked 0x20 holds 0x20 to 0x30.
  if constexpr (std::is_array_v<T>) {
    uint32_t width = 0;
    for (auto& element : field) width += MarkField(element, first + width, expected + width);
    return width;
  } else {
    // For a scalar the marker is built at the field's real width, so the returned size comes from
    // the record's declaration and not from the table. Apply compares the two.
    const uint64_t v = MarkerValue(first, sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      // The bit pattern is kept as it is. A numeric conversion of v would give a floating-point
      // number with quite different bytes. bit_cast also demands equal sizes, so this branch
      // compiles for 8-byte floating-point types and not for a 4-byte float.
      field = std::bit_cast<T>(v);
    } else {
      field = static_cast<T>(v);
    }
    // The expected bytes are taken from v by shifting, not copied from the field's memory, so they
    // are in little-endian order regardless of how the host stores the field.
    for (size_t i = 0; i < sizeof(T); ++i) expected[i] = static_cast<uint8_t>(v >> (8 * i));
    return sizeof(T);
  }
}

// A field whose value is given (lengths and counts, which must agree with
// the object's size).
template <typename T>
uint32_t SetValue(T& field, uint64_t value, uint8_t* expected) {
  // A value too large for T is cut to T's width here, and the loop below cuts the expected bytes
  // in the same way. The number given in the table must therefore fit the field, or the length
  // would no longer agree with the data.
  field = static_cast<T>(value);
  for (size_t i = 0; i < sizeof(T); ++i) expected[i] = static_cast<uint8_t>(value >> (8 * i));
  return sizeof(T);
}

// A field already set (the base header): its bytes as they are.
template <typename T>
uint32_t KeepValue(const T& field, uint8_t* expected) {
  // The braces in uint64_t{field} refuse a narrowing conversion, so a signed field does not
  // compile here. As the value is read from the record itself, a KEEP pin tests the place and
  // width of the field, while the value is whatever the record already had.
  for (size_t i = 0; i < sizeof(T); ++i) expected[i] = static_cast<uint8_t>(uint64_t{field} >> (8 * i));
  return sizeof(T);
}

// Variable data: `n` marker bytes that the record's pointer points at.
template <typename P>
uint32_t PointAt(P& pointer, uint32_t first, uint32_t n, uint8_t* expected) {
  // The buffer is static because the record keeps a pointer into it, and that pointer is followed
  // later, when the object is written, long after this call has returned.
  static uint8_t ramp[512] = {};
  // Refilling on a later call stores the same values again, so pointers handed out earlier still
  // see their bytes.
  for (size_t i = 0; i < sizeof ramp; ++i) ramp[i] = static_cast<uint8_t>(i);
  // Since ramp[i] is i modulo 256, starting at first % 256 gives the bytes first, first + 1 and so
  // on. The start is at most 255, so n may be up to 257 before the data would run past the 512
  // bytes.
  pointer = reinterpret_cast<P>(ramp + first % 256);
  for (uint32_t i = 0; i < n; ++i) expected[i] = static_cast<uint8_t>(first + i);
  return n;
}

// One field as the published layout gives it.
template <typename R>
struct Pin {
  // Counted from the first byte of the object, header included, so the header's pins and the
  // record's own pins share one scale. A record's own pins start at 32 or 40, depending on its
  // header.
  uint32_t offset;
  // For a pin without a setter this is the sole source of the width. Otherwise it is checked
  // against the width the setter answers.
  uint32_t width;
  // Also serves as the owner mark of the bytes in Built, where an empty string means that no field
  // has claimed the byte. A pin's name must therefore not be empty.
  const char* name;
  // Sets the field in the record, puts the bytes the file must hold into
  // expected[0, width) and answers the field's width; null for a pointer
  // slot, whose bytes are zero in the file.
  std::function<uint32_t(R&, uint32_t marker, uint8_t* expected)> set;
};

// Expands to two initialisers of a Pin, the name and the setter, which is why a table row reads
// {offset, width, FIELD(m)}. The lambda takes the record as auto&, so the same macro serves
// whatever record type the surrounding Pin has.
#define FIELD(m) #m, [](auto& r, uint32_t marker, uint8_t* e) { return MarkField(r.m, marker, e); }
// The marker is ignored, but Apply still advances it, so changing a pin from FIELD to VALUE leaves
// the markers of the later fields as they were.
#define VALUE(m, n) #m, [](auto& r, uint32_t, uint8_t* e) { return SetValue(r.m, n, e); }
// Needs the member to be filled before the pins are applied, since it reads the record instead of
// writing to it.
#define KEEP(m) #m, [](auto& r, uint32_t, uint8_t* e) { return KeepValue(r.m, e); }
// The offset and width of such a pin describe the bytes behind the pointer, not the pointer
// member. n must equal the pin's width and the length field set with VALUE.
#define DATA(m, n) #m, [](auto& r, uint32_t marker, uint8_t* e) { return PointAt(r.m, marker, n, e); }
// With no setter, Apply leaves the expected bytes zero. The record may hold a live address set by
// a DATA pin, and the test then shows that the address does not reach the file.
#define SLOT "pointer slot", nullptr

// The object headers; the base part keeps what the test record sets there
// (signature "LOBJ", header size, version 1, object size and type).
std::vector<Pin<VBLObjectHeader>> HeaderPins(const VBLObjectHeader&) {
  // The argument's value is not read; its type picks the overload, so Record can ask for the right
  // pins through r.mHeader. These pins cover bytes 0 to 31 without a gap.
  return {{0, 4, KEEP(mBase.mSignature)},  {4, 2, KEEP(mBase.mHeaderSize)},  {6, 2, KEEP(mBase.mHeaderVersion)},
          {8, 4, KEEP(mBase.mObjectSize)}, {12, 4, KEEP(mBase.mObjectType)}, {16, 4, FIELD(mObjectFlags)},
          {20, 2, FIELD(mClientIndex)},    {22, 2, FIELD(mObjectVersion)},   {24, 8, FIELD(mObjectTimeStamp)}};
}

std::vector<Pin<VBLObjectHeader2>> HeaderPins(const VBLObjectHeader2&) {
  // The longer header covers bytes 0 to 39. It differs from the other one at offset 20, where two
  // single bytes stand in place of a 2-byte field, and at 32, where a second 8-byte time stamp is
  // added.
  return {{0, 4, KEEP(mBase.mSignature)},   {4, 2, KEEP(mBase.mHeaderSize)},   {6, 2, KEEP(mBase.mHeaderVersion)},
          {8, 4, KEEP(mBase.mObjectSize)},  {12, 4, KEEP(mBase.mObjectType)},  {16, 4, FIELD(mObjectFlags)},
          {20, 1, FIELD(mTimeStampStatus)}, {21, 1, FIELD(mReserved1)},        {22, 2, FIELD(mObjectVersion)},
          {24, 8, FIELD(mObjectTimeStamp)}, {32, 8, FIELD(mOriginalTimeStamp)}};
}

// A record filled by its pins, and the object the file must hold for it.
struct Built {
  // Held as 64-bit words so that a record placed at the start is aligned for 8-byte members.
  // Moving a Built hands over the same heap block, so the record stays where it was constructed.
  std::vector<uint64_t> record;    // the in-memory record (8-byte aligned)
  // Starts as zeros at the full object size, and the pins overwrite their own ranges. What stays
  // zero is a pointer slot or a byte that no pin claimed.
  std::vector<uint8_t> expected;   // the object's bytes
  // Used three times: to detect two pins on one byte, to find bytes without a pin, and to name the
  // field when the file differs.
  std::vector<std::string> owner;  // per object byte: the field the table puts there
  VBLObjectHeaderBase* base() { return reinterpret_cast<VBLObjectHeaderBase*>(record.data()); }
};

// The marker is taken by reference, so the call for the record carries on where the call for the
// header stopped. With 9 header pins and a start of 0x11, the first field of the record gets 17 +
// 9 * 37 = 350, which is 0x5E as a byte.
template <typename R>
void Apply(const std::vector<Pin<R>>& pins, R& r, uint32_t& marker, Built& out) {
  for (const Pin<R>& pin : pins) {
    SCOPED_TRACE(pin.name);
    // The setters write here without a bounds check, so a field or a piece of variable data may be
    // at most 512 bytes wide. The buffer is fresh and zero for each pin, which is what gives a
    // pointer slot its zeros.
    uint8_t bytes[512] = {};
    // The setter has to run for its side effect on the record as well as for the width. For a slot
    // the table's own width is used, so the comparison below holds trivially.
    const uint32_t width = pin.set ? pin.set(r, marker, bytes) : pin.width;
    EXPECT_EQ(width, pin.width) << "the record's field is not as wide as published";
    // Guards the writes into the expected bytes and owner names. On failure it returns from Apply,
    // so the remaining pins are not applied and their bytes show up later as belonging to no
    // field.
    ASSERT_LE(pin.offset + pin.width, out.expected.size());
    for (uint32_t i = 0; i < pin.width; ++i) {
      const uint32_t at = pin.offset + i;
      // An overlap is reported but does not stop the loop; the later pin then takes the byte over.
      // Together with the test's check for unowned bytes this proves that the pins tile the object
      // exactly.
      EXPECT_TRUE(out.owner[at].empty()) << "byte " << at << " is also " << out.owner[at];
      out.owner[at] = pin.name;
      out.expected[at] = bytes[i];
    }
    // A step that no field width matches, so that the markers of
    // neighbouring fields never run on into each other.
    marker += 37;
  }
}

// One row of the table with the record type hidden behind a function, so that cases for different
// record structs can stand in one vector.
struct LayoutCase {
  // Kept as a bare pointer, which fits the string literals that the table passes in.
  const char* name;
  uint32_t type;
  uint32_t size;  // object size: the fixed part, plus this case's variable data
  // Builds a fresh record and its expected bytes on each call. The checks on widths and overlaps
  // run at that moment, inside the test, and not while the table is put together.
  std::function<Built()> build;
};

template <typename R>
LayoutCase Record(const char* name, uint32_t type, uint32_t headerSize, uint32_t size, std::vector<Pin<R>> pins) {
  // Everything is captured by value, the pins included, because the function runs after Record has
  // returned and its parameters are gone.
  return {name, type, size, [=] {
            Built b;
            // Rounds the struct up to whole 8-byte words: 60 bytes become 67 / 8 = 8 words, or 64
            // bytes. It goes by the struct in memory, whose size may differ from the object's size
            // in the file because pointers and variable data are laid out differently.
            b.record.assign((sizeof(R) + 7) / 8, 0);
            b.expected.assign(size, 0);
            b.owner.assign(size, "");
            // Constructs the record in the buffer with its members value-initialised, so a pointer
            // or a field without a pin does not hold stray bytes.
            R& r = *new (b.record.data()) R{};
            // A wrong header type would shift the whole record, so its size is checked before the
            // pins are applied. It is an EXPECT because a fatal assertion needs a function that
            // returns void, and this lambda returns a Built.
            EXPECT_EQ(sizeof r.mHeader, headerSize) << name;
            // Has to come before the header pins, because the KEEP pins copy the base header as it
            // stands at that time. The flags and time stamps behind the base are then overwritten
            // with markers.
            SetHeader(r.mHeader, type, size, 0);
            // Starts above zero, so the first marked bytes differ from the zeros of an untouched
            // record. The five KEEP pins use up five steps, so the object flags get 17 + 5 * 37 =
            // 202 and appear in the file as CA CB CC CD.
            uint32_t marker = 0x11;
            Apply(HeaderPins(r.mHeader), r.mHeader, marker, b);
            Apply(pins, r, marker, b);
            return b;
          }};
}

// --- The published layouts ---

std::vector<LayoutCase> RecordTable() {
  // ENV_INTEGER, ENV_DOUBLE, ENV_STRING, ENV_DATA: 48 + name + value; here
  // a 3-byte name and a 5-byte value.
  auto env = [](const char* name, uint32_t type) {
    // The value follows the name directly: 48 + 3 = 51, an odd offset, so padding put between the
    // two would show. The object is 56 bytes long, and both lengths, both DATA counts and this sum
    // have to change together.
    return Record<VBLEnvironmentVariable>(name, type, 32, 48 + 3 + 5,
                                          {{32, 4, VALUE(mNameLength, 3)},
                                           {36, 4, VALUE(mDataLength, 5)},
                                           {40, 8, SLOT},
                                           {48, 3, DATA(mName, 3)},
                                           {51, 5, DATA(mData, 5)}});
  };
  // LIN_MESSAGE and LIN_CRC_ERROR share their layout.
  auto linFrame = [](auto* record, const char* name, uint32_t type) {
    using R = std::remove_pointer_t<decltype(record)>;
    // The pointer argument only carries the record type into the lambda. Callers pass a null
    // pointer, and it is not followed.
    return Record<R>(name, type, 32, 56,
                     {{32, 2, FIELD(mChannel)},
                      {34, 1, FIELD(mID)},
                      {35, 1, FIELD(mDLC)},
                      {36, 8, FIELD(mData)},
                      {44, 1, FIELD(mFSMId)},
                      {45, 1, FIELD(mFSMState)},
                      {46, 1, FIELD(mHeaderTime)},
                      {47, 1, FIELD(mFullTime)},
                      {48, 2, FIELD(mCRC)},
                      {50, 1, FIELD(mDir)},
                      {51, 1, FIELD(mReserved1)},
                      {52, 4, FIELD(mReserved2)}});
  };
  // MOST_SPY and MOST_CTRL: the same but for offset 68.
  auto mostSpy = [](auto* record, const char* name, uint32_t type, auto at68) {
    using R = std::remove_pointer_t<decltype(record)>;
    // The pin for offset 68 comes in ready made because its field has a different name in the two
    // structs. The 17-byte array ends at 44 + 17 = 61, so the single byte there brings the next
    // 2-byte field back to an even offset.
    return Record<R>(name, type, 32, 72,
                     {{32, 2, FIELD(mChannel)},
                      {34, 1, FIELD(mDir)},
                      {35, 1, FIELD(mDummy1)},
                      {36, 4, FIELD(mSourceAdr)},
                      {40, 4, FIELD(mDestAdr)},
                      {44, 17, FIELD(mMsg)},
                      {61, 1, FIELD(mDummy2)},
                      {62, 2, FIELD(mRTyp)},
                      {64, 1, FIELD(mRTypAdr)},
                      {65, 1, FIELD(mState)},
                      {66, 1, FIELD(mDummy3)},
                      {67, 1, FIELD(mAckNack)},
                      at68});
  };
  // MOST_150_MESSAGE and MOST_150_PKT: 72 + n; here n = 6.
  auto most150 = [](auto* record, const char* name, uint32_t type, auto lengthPin, auto dataPin) {
    using R = std::remove_pointer_t<decltype(record)>;
    // The length and data pins are passed in because the two structs name these members
    // differently. The length is at 64 to 67, the slot at 68 to 71 and the data from 72, and the 6
    // bytes must agree with the count in both pins.
    return Record<R>(name, type, 40, 72 + 6,
                     {{40, 2, FIELD(mChannel)},
                      {42, 1, FIELD(mDir)},
                      {43, 1, FIELD(mDummy1)},
                      {44, 4, FIELD(mSourceAdr)},
                      {48, 4, FIELD(mDestAdr)},
                      {52, 1, FIELD(mTransferType)},
                      {53, 1, FIELD(mState)},
                      {54, 1, FIELD(mAckNack)},
                      {55, 1, FIELD(mDummy2)},
                      {56, 4, FIELD(mCRC)},
                      {60, 1, FIELD(mPAck)},
                      {61, 1, FIELD(mCAck)},
                      {62, 1, FIELD(mPriority)},
                      {63, 1, FIELD(mPIndex)},
                      lengthPin,
                      {68, 4, SLOT},
                      dataPin});
  };

  // The order of the rows is the order of the objects in the file, and the test walks the file and
  // reads it back in that same order. In each row the widths, header included, must add up to the
  // size: for FR_RCVMESSAGE_EX the data starts at 116, ends at 116 + 254 = 370, and 6 reserved
  // bytes make 376. Where data is variable, the size, the VALUE pin and the DATA pin state one
  // length and have to be changed together.
  return {
      // CAN
      Record<VBLCANMessage>("CAN_MESSAGE", BL_OBJ_TYPE_CAN_MESSAGE, 32, 48,
                            {{32, 2, FIELD(mChannel)},
                             {34, 1, FIELD(mFlags)},
                             {35, 1, FIELD(mDLC)},
                             {36, 4, FIELD(mID)},
                             {40, 8, FIELD(mData)}}),
      Record<VBLCANOverloadFrame>("CAN_OVERLOAD", BL_OBJ_TYPE_CAN_OVERLOAD, 32, 40,
                                  {{32, 2, FIELD(mChannel)}, {34, 2, FIELD(mReserved1)}, {36, 4, FIELD(mReserved2)}}),
      Record<VBLCANDriverError>(
          "CAN_DRIVER_ERROR", BL_OBJ_TYPE_CAN_DRIVER_ERROR, 32, 40,
          {{32, 2, FIELD(mChannel)}, {34, 1, FIELD(mTXErrors)}, {35, 1, FIELD(mRXErrors)}, {36, 4, FIELD(mErrorCode)}}),
      Record<VBLCANErrorFrameExt>("CAN_ERROR_EXT", BL_OBJ_TYPE_CAN_ERROR_EXT, 32, 64,
                                  {{32, 2, FIELD(mChannel)},
                                   {34, 2, FIELD(mLength)},
                                   {36, 4, FIELD(mFlags)},
                                   {40, 1, FIELD(mECC)},
                                   {41, 1, FIELD(mPosition)},
                                   {42, 1, FIELD(mDLC)},
                                   {43, 1, FIELD(mReserved1)},
                                   {44, 4, FIELD(mFrameLengthInNS)},
                                   {48, 4, FIELD(mID)},
                                   {52, 2, FIELD(mFlagsExt)},
                                   {54, 2, FIELD(mReserved2)},
                                   {56, 8, FIELD(mData)}}),
      Record<VBLCANFDMessage64>("CAN_FD_MESSAGE_64", BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 32, 72 + 64,
                                {{32, 1, FIELD(mChannel)},
                                 {33, 1, FIELD(mDLC)},
                                 {34, 1, VALUE(mValidDataBytes, 64)},
                                 {35, 1, FIELD(mTxCount)},
                                 {36, 4, FIELD(mID)},
                                 {40, 4, FIELD(mFrameLength)},
                                 {44, 4, FIELD(mFlags)},
                                 {48, 4, FIELD(mBtrCfgArb)},
                                 {52, 4, FIELD(mBtrCfgData)},
                                 {56, 4, FIELD(mTimeOffsetBrsNs)},
                                 {60, 4, FIELD(mTimeOffsetCrcDelNs)},
                                 {64, 2, FIELD(mBitCount)},
                                 {66, 1, FIELD(mDir)},
                                 {67, 1, FIELD(mExtDataOffset)},
                                 {68, 4, FIELD(mCRC)},
                                 {72, 64, FIELD(mData)}}),
      // 76 + 64 data bytes + 4 bytes of alignment.
      Record<VBLCANFDErrorFrame64>("CAN_FD_ERROR_64", BL_OBJ_TYPE_CAN_FD_ERROR_64, 32, 144,
                                   {{32, 1, FIELD(mChannel)},
                                    {33, 1, FIELD(mDLC)},
                                    {34, 1, VALUE(mValidDataBytes, 64)},
                                    {35, 1, FIELD(mECC)},
                                    {36, 2, FIELD(mFlags)},
                                    {38, 2, FIELD(mErrorCodeExt)},
                                    {40, 2, FIELD(mExtFlags)},
                                    {42, 1, FIELD(mExtDataOffset)},
                                    {43, 1, FIELD(mReserved1)},
                                    {44, 4, FIELD(mID)},
                                    {48, 4, FIELD(mFrameLength)},
                                    {52, 4, FIELD(mBtrCfgArb)},
                                    {56, 4, FIELD(mBtrCfgData)},
                                    {60, 4, FIELD(mTimeOffsetBrsNs)},
                                    {64, 4, FIELD(mTimeOffsetCrcDelNs)},
                                    {68, 4, FIELD(mCRC)},
                                    {72, 2, FIELD(mErrorPosition)},
                                    {74, 2, FIELD(mReserved2)},
                                    {76, 64, FIELD(mData)},
                                    {140, 4, FIELD(mReserved3)}}),
      // Markers and texts
      Record<VBLAppTrigger>("APP_TRIGGER", BL_OBJ_TYPE_APP_TRIGGER, 32, 56,
                            {{32, 8, FIELD(mPreTriggerTime)},
                             {40, 8, FIELD(mPostTriggerTime)},
                             {48, 2, FIELD(mChannel)},
                             {50, 2, FIELD(mFlags)},
                             {52, 4, FIELD(mAppSpecific2)}}),
      env("ENV_INTEGER", BL_OBJ_TYPE_ENV_INTEGER),
      env("ENV_DOUBLE", BL_OBJ_TYPE_ENV_DOUBLE),
      env("ENV_STRING", BL_OBJ_TYPE_ENV_STRING),
      env("ENV_DATA", BL_OBJ_TYPE_ENV_DATA),
      // LIN
      linFrame(static_cast<VBLLINMessage*>(nullptr), "LIN_MESSAGE", BL_OBJ_TYPE_LIN_MESSAGE),
      linFrame(static_cast<VBLLINCRCError*>(nullptr), "LIN_CRC_ERROR", BL_OBJ_TYPE_LIN_CRC_ERROR),
      Record<VBLLINDLCInfo>(
          "LIN_DLC_INFO", BL_OBJ_TYPE_LIN_DLC_INFO, 32, 40,
          {{32, 2, FIELD(mChannel)}, {34, 1, FIELD(mID)}, {35, 1, FIELD(mDLC)}, {36, 4, FIELD(mReserved)}}),
      Record<VBLLINReceiveError>("LIN_RCV_ERROR", BL_OBJ_TYPE_LIN_RCV_ERROR, 32, 48,
                                 {{32, 2, FIELD(mChannel)},
                                  {34, 1, FIELD(mID)},
                                  {35, 1, FIELD(mDLC)},
                                  {36, 1, FIELD(mFSMId)},
                                  {37, 1, FIELD(mFSMState)},
                                  {38, 1, FIELD(mHeaderTime)},
                                  {39, 1, FIELD(mFullTime)},
                                  {40, 1, FIELD(mStateReason)},
                                  {41, 1, FIELD(mOffendingByte)},
                                  {42, 1, FIELD(mShortError)},
                                  {43, 1, FIELD(mTimeoutDuringDlcDetection)},
                                  {44, 4, FIELD(mReserved)}}),
      Record<VBLLINSendError>("LIN_SND_ERROR", BL_OBJ_TYPE_LIN_SND_ERROR, 32, 40,
                              {{32, 2, FIELD(mChannel)},
                               {34, 1, FIELD(mID)},
                               {35, 1, FIELD(mDLC)},
                               {36, 1, FIELD(mFSMId)},
                               {37, 1, FIELD(mFSMState)},
                               {38, 1, FIELD(mHeaderTime)},
                               {39, 1, FIELD(mFullTime)}}),
      Record<VBLLINSlaveTimeout>("LIN_SLV_TIMEOUT", BL_OBJ_TYPE_LIN_SLV_TIMEOUT, 32, 40,
                                 {{32, 2, FIELD(mChannel)},
                                  {34, 1, FIELD(mSlaveID)},
                                  {35, 1, FIELD(mStateID)},
                                  {36, 4, FIELD(mFollowStateID)}}),
      Record<VBLLINSyncError>("LIN_SYN_ERROR", BL_OBJ_TYPE_LIN_SYN_ERROR, 32, 48,
                              {{32, 2, FIELD(mChannel)},
                               {34, 2, FIELD(mReserved1)},
                               {36, 8, FIELD(mTimeDiff)},
                               {44, 4, FIELD(mReserved2)}}),
      Record<VBLLINBaudrateEvent>("LIN_BAUDRATE", BL_OBJ_TYPE_LIN_BAUDRATE, 32, 40,
                                  {{32, 2, FIELD(mChannel)}, {34, 2, FIELD(mReserved)}, {36, 4, FIELD(mBaudrate)}}),
      Record<VBLLINSleepModeEvent>(
          "LIN_SLEEP", BL_OBJ_TYPE_LIN_SLEEP, 32, 40,
          {{32, 2, FIELD(mChannel)}, {34, 1, FIELD(mReason)}, {35, 1, FIELD(mFlags)}, {36, 4, FIELD(mReserved)}}),
      Record<VBLLINWakeupEvent>(
          "LIN_WAKEUP", BL_OBJ_TYPE_LIN_WAKEUP, 32, 40,
          {{32, 2, FIELD(mChannel)}, {34, 1, FIELD(mSignal)}, {35, 1, FIELD(mExternal)}, {36, 4, FIELD(mReserved)}}),
      Record<VBLLINChecksumInfo>(
          "LIN_CHECKSUM_INFO", BL_OBJ_TYPE_LIN_CHECKSUM_INFO, 32, 40,
          {{32, 2, FIELD(mChannel)}, {34, 1, FIELD(mID)}, {35, 1, FIELD(mChecksumModel)}, {36, 4, FIELD(mReserved)}}),
      // FlexRay
      Record<VBLFlexRayVFrStatus>("FR_STATUS", BL_OBJ_TYPE_FR_STATUS, 32, 104,
                                  {{32, 2, FIELD(mChannel)},
                                   {34, 2, FIELD(mVersion)},
                                   {36, 2, FIELD(mChannelMask)},
                                   {38, 1, FIELD(mCycle)},
                                   {39, 1, FIELD(mReserved1)},
                                   {40, 4, FIELD(mClientIndex)},
                                   {44, 4, FIELD(mClusterNo)},
                                   {48, 4, FIELD(mWakeupStatus)},
                                   {52, 4, FIELD(mCCSyncState)},
                                   {56, 4, FIELD(mTag)},
                                   {60, 8, FIELD(mData)},
                                   {68, 36, FIELD(mReserved)}}),
      // Fixed part 116, then the record's 254 data bytes and 6 reserved.
      Record<VBLFlexRayVFrReceiveMsgEx>(
          "FR_RCVMESSAGE_EX", BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 32, 376,
          {{32, 2, FIELD(mChannel)},      {34, 2, FIELD(mVersion)},        {36, 2, FIELD(mChannelMask)},
           {38, 2, FIELD(mDir)},          {40, 4, FIELD(mClientIndex)},    {44, 4, FIELD(mClusterNo)},
           {48, 2, FIELD(mFrameId)},      {50, 2, FIELD(mHeaderCrc1)},     {52, 2, FIELD(mHeaderCrc2)},
           {54, 2, FIELD(mByteCount)},    {56, 2, VALUE(mDataCount, 254)}, {58, 2, FIELD(mCycle)},
           {60, 4, FIELD(mTag)},          {64, 4, FIELD(mData)},           {68, 4, FIELD(mFrameFlags)},
           {72, 4, FIELD(mAppParameter)}, {76, 4, FIELD(mFrameCRC)},       {80, 4, FIELD(mFrameLengthNS)},
           {84, 2, FIELD(mFrameId1)},     {86, 2, FIELD(mPDUOffset)},      {88, 2, FIELD(mBlfLogMask)},
           {90, 26, FIELD(mReserved1)},   {116, 254, FIELD(mDataBytes)},   {370, 6, FIELD(mReserved2)}}),
      // Ethernet: 64 + payload; here 7 bytes.
      Record<VBLEthernetFrame>("ETHERNET_FRAME", BL_OBJ_TYPE_ETHERNET_FRAME, 32, 64 + 7,
                               {{32, 6, FIELD(mSourceAddress)},
                                {38, 2, FIELD(mChannel)},
                                {40, 6, FIELD(mDestinationAddress)},
                                {46, 2, FIELD(mDir)},
                                {48, 2, FIELD(mType)},
                                {50, 2, FIELD(mTPID)},
                                {52, 2, FIELD(mTCI)},
                                {54, 2, VALUE(mPayLoadLength, 7)},
                                {56, 8, SLOT},
                                {64, 7, DATA(mPayLoad, 7)}}),
      Record<VBLEthernetFrameEx>("ETHERNET_FRAME_EX", BL_OBJ_TYPE_ETHERNET_FRAME_EX, 32, 64 + 9,
                                 {{32, 2, FIELD(mStructLength)},
                                  {34, 2, FIELD(mFlags)},
                                  {36, 2, FIELD(mChannel)},
                                  {38, 2, FIELD(mHardwareChannel)},
                                  {40, 8, FIELD(mFrameDuration)},
                                  {48, 4, FIELD(mFrameChecksum)},
                                  {52, 2, FIELD(mDir)},
                                  {54, 2, VALUE(mFrameLength, 9)},
                                  {56, 4, FIELD(mFrameHandle)},
                                  {60, 4, FIELD(mReserved)},
                                  {64, 9, DATA(mFrameData, 9)}}),
      // GPS
      Record<VBLGPSEvent>("GPS_EVENT", BL_OBJ_TYPE_GPS_EVENT, 32, 80,
                          {{32, 4, FIELD(mFlags)},
                           {36, 2, FIELD(mChannel)},
                           {38, 2, FIELD(mReserved)},
                           {40, 8, FIELD(mLatitude)},
                           {48, 8, FIELD(mLongitude)},
                           {56, 8, FIELD(mAltitude)},
                           {64, 8, FIELD(mSpeed)},
                           {72, 8, FIELD(mCourse)}}),
      // MOST, 32-byte header
      mostSpy(static_cast<VBLMostSpy*>(nullptr), "MOST_SPY", BL_OBJ_TYPE_MOST_SPY, Pin<VBLMostSpy>{68, 4, FIELD(mCRC)}),
      mostSpy(static_cast<VBLMostCtrl*>(nullptr), "MOST_CTRL", BL_OBJ_TYPE_MOST_CTRL,
              Pin<VBLMostCtrl>{68, 4, FIELD(mReserved)}),
      Record<VBLMostLightLock>("MOST_LIGHTLOCK", BL_OBJ_TYPE_MOST_LIGHTLOCK, 32, 40,
                               {{32, 2, FIELD(mChannel)}, {34, 2, FIELD(mState)}, {36, 4, FIELD(mReserved)}}),
      Record<VBLMostStatistic>("MOST_STATISTIC", BL_OBJ_TYPE_MOST_STATISTIC, 32, 48,
                               {{32, 2, FIELD(mChannel)},
                                {34, 2, FIELD(mPktCnt)},
                                {36, 4, FIELD(mFrmCnt)},
                                {40, 4, FIELD(mLightCnt)},
                                {44, 4, FIELD(mBufferLevel)}}),
      // MOST, 40-byte header; variable records with 6 data bytes.
      Record<VBLMostPkt2>("MOST_PKT2", BL_OBJ_TYPE_MOST_PKT2, 40, 72 + 6,
                          {{40, 2, FIELD(mChannel)},
                           {42, 1, FIELD(mDir)},
                           {43, 1, FIELD(mDummy1)},
                           {44, 4, FIELD(mSourceAdr)},
                           {48, 4, FIELD(mDestAdr)},
                           {52, 1, FIELD(mArbitration)},
                           {53, 1, FIELD(mTimeRes)},
                           {54, 1, FIELD(mQuadsToFollow)},
                           {55, 1, FIELD(mDummy2)},
                           {56, 2, FIELD(mCRC)},
                           {58, 1, FIELD(mPriority)},
                           {59, 1, FIELD(mTransferType)},
                           {60, 1, FIELD(mState)},
                           {61, 1, FIELD(mDummy3)},
                           {62, 2, FIELD(mDummy4)},
                           {64, 4, VALUE(mPktDataLength, 6)},
                           {68, 4, SLOT},
                           {72, 6, DATA(mPktData, 6)}}),
      Record<VBLMostGenReg>("MOST_GENREG", BL_OBJ_TYPE_MOST_GENREG, 40, 64,
                            {{40, 2, FIELD(mChannel)},
                             {42, 1, FIELD(mSubType)},
                             {43, 1, FIELD(mDummy1)},
                             {44, 4, FIELD(mHandle)},
                             {48, 2, FIELD(mRegId)},
                             {50, 2, FIELD(mDummy2)},
                             {52, 4, FIELD(mDummy3)},
                             {56, 8, FIELD(mRegValue)}}),
      Record<VBLMostAllocTab>(
          "MOST_ALLOCTAB", BL_OBJ_TYPE_MOST_ALLOCTAB, 40, 48 + 6,
          {{40, 2, FIELD(mChannel)}, {42, 2, VALUE(mLength, 6)}, {44, 4, SLOT}, {48, 6, DATA(mTableData, 6)}}),
      most150(static_cast<VBLMost150Message*>(nullptr), "MOST_150_MESSAGE", BL_OBJ_TYPE_MOST_150_MESSAGE,
              Pin<VBLMost150Message>{64, 4, VALUE(mMsgLen, 6)}, Pin<VBLMost150Message>{72, 6, DATA(mMsg, 6)}),
      most150(static_cast<VBLMost150Pkt*>(nullptr), "MOST_150_PKT", BL_OBJ_TYPE_MOST_150_PKT,
              Pin<VBLMost150Pkt>{64, 4, VALUE(mPktDataLength, 6)}, Pin<VBLMost150Pkt>{72, 6, DATA(mPktData, 6)}),
      Record<VBLMostEthernetPkt>("MOST_ETHERNET_PKT", BL_OBJ_TYPE_MOST_ETHERNET_PKT, 40, 88 + 6,
                                 {{40, 2, FIELD(mChannel)},
                                  {42, 1, FIELD(mDir)},
                                  {43, 1, FIELD(mDummy1)},
                                  {44, 4, FIELD(mDummy2)},
                                  {48, 8, FIELD(mSourceMacAdr)},
                                  {56, 8, FIELD(mDestMacAdr)},
                                  {64, 1, FIELD(mTransferType)},
                                  {65, 1, FIELD(mState)},
                                  {66, 1, FIELD(mAckNack)},
                                  {67, 1, FIELD(mDummy3)},
                                  {68, 4, FIELD(mCRC)},
                                  {72, 1, FIELD(mPAck)},
                                  {73, 1, FIELD(mCAck)},
                                  {74, 2, FIELD(mDummy4)},
                                  {76, 4, VALUE(mPktDataLength, 6)},
                                  {80, 8, SLOT},
                                  {88, 6, DATA(mPktData, 6)}}),
      Record<VBLMostSystemEvent>("MOST_SYSTEM_EVENT", BL_OBJ_TYPE_MOST_SYSTEM_EVENT, 40, 56,
                                 {{40, 2, FIELD(mChannel)},
                                  {42, 2, FIELD(mId)},
                                  {44, 4, FIELD(mValue)},
                                  {48, 4, FIELD(mValueOld)},
                                  {52, 4, FIELD(mReserved)}}),
      Record<VBLMost150AllocTab>("MOST_150_ALLOCTAB", BL_OBJ_TYPE_MOST_150_ALLOCTAB, 40, 56 + 6,
                                 {{40, 2, FIELD(mChannel)},
                                  {42, 2, FIELD(mEventModeFlags)},
                                  {44, 2, FIELD(mFreeBytes)},
                                  {46, 2, VALUE(mLength, 6)},
                                  {48, 8, SLOT},
                                  {56, 6, DATA(mTableData, 6)}}),
  };
}

#undef FIELD
#undef VALUE
#undef KEEP
#undef DATA
#undef SLOT

// Gives two digits per byte with a space between them, so the bytes 10 and 255 read "0a ff". No
// bytes give an empty string.
std::string Hex(const uint8_t* p, size_t n) {
  std::ostringstream out;
  // The width applies to the next output alone, so it is set again for each byte. The cast to int
  // makes the stream print a number instead of a character.
  for (size_t i = 0; i < n; ++i) out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int{p[i]};
  return out.str();
}

// Compares an object's bytes with what the table expects, one message per
// field that differs.
void ExpectObject(const char* name, const uint8_t* actual, const Built& b) {
  // Grouping by owner turns a wrong 8-byte field into one message instead of eight. The messages
  // come out sorted by field name, not by offset.
  std::map<std::string, std::vector<size_t>> wrong;
  // Reads as many bytes of the file as the object has, so the caller must have checked that they
  // are there.
  for (size_t i = 0; i < b.expected.size(); ++i)
    if (actual[i] != b.expected[i]) wrong[b.owner[i]].push_back(i);
  for (const auto& [field, bytes] : wrong) {
    // The positions were added in rising order, so the first and the last one bound the damage.
    const size_t from = bytes.front();
    // The range may include bytes that match: if 36 and 38 differ, it is 36 to 38, three bytes,
    // and the dump shows the correct byte 37 as well.
    const size_t n = bytes.back() - from + 1;
    // A non-fatal failure, so the other wrong fields of the object are reported too.
    ADD_FAILURE() << name << "." << field << ": bytes " << from << ".." << from + n - 1 << " are "
                  << Hex(actual + from, n) << ", the published layout wants " << Hex(b.expected.data() + from, n);
  }
}

// Every record the library writes, all in one stored container; read back
// and written again, every object comes out byte for byte the same, so the
// reader decodes each field from the same place.
TEST(LayoutTable, EveryFieldOfEveryRecordSitsWherePublished) {
  const std::vector<LayoutCase> table = RecordTable();
  // Kept until the file has been read back, since the expected bytes are compared after the whole
  // file is written.
  std::vector<Built> built;
  const std::string path = TempFile("records");
  // No write options are set on this handle, so the test relies on the default giving a stored
  // container. In a compressed one the objects could not be found by offset.
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  for (const LayoutCase& c : table) {
    SCOPED_TRACE(c.name);
    built.push_back(c.build());
    // Bytes without an owner are expected to be zero, which a forgotten field might happen to
    // satisfy. This check finds the gap in the table whatever the file holds.
    for (uint32_t i = 0; i < c.size; ++i)
      EXPECT_FALSE(built.back().owner[i].empty()) << "byte " << i << " is in no field";
    ASSERT_TRUE(BLWriteObject(w, built.back().base()));
  }
  // The file is read back only after a successful close, when the container and the file header
  // are complete.
  ASSERT_TRUE(BLCloseHandle(w));

  const auto file = ReadBytes(path);
  // 144 bytes of file header and 32 of container header put the first object at offset 176.
  size_t pos = 144 + 32;  // the stream of the only container
  for (size_t i = 0; i < table.size(); ++i) {
    // Stops the test before a short file makes the comparison read past its end.
    ASSERT_LE(pos + table[i].size, file.size()) << table[i].name;
    ExpectObject(table[i].name, file.data() + pos, built[i]);
    // The padding after an object is its size modulo 4, not the distance to the next multiple of
    // 4. An object of 54 bytes is followed by 2 and ends at 56, while one of 71 bytes is followed
    // by 3 and ends at 74, so the next object need not start at a multiple of 4.
    pos += table[i].size + table[i].size % 4;
  }
  // The container is padded by the same rule, counted from its own start at 144. An equal file
  // size also shows that nothing follows it, such as a second container.
  EXPECT_EQ(file.size(), pos + (pos - 144) % 4);

  const std::string again = TempFile("again");
  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  BLHANDLE w2 = BLCreateFile(again.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  ASSERT_NE(w2, BL_INVALID_HANDLE_VALUE);
  for (const LayoutCase& c : table) {
    SCOPED_TRACE(c.name);
    // A new zeroed buffer for each object, so nothing is carried over from the record before. Its
    // size is passed to the read as the room available, and a larger record type would need it
    // raised.
    alignas(8) uint8_t record[512] = {};
    auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record);
    // The peek fills in the base header with the type and size of the next object, which the read
    // that follows needs to find in the same buffer.
    ASSERT_TRUE(BLPeekObject(r, base));
    ASSERT_TRUE(BLReadObjectSecure(r, base, sizeof record));
    // Not fatal, so that the object is still freed when the write fails.
    EXPECT_TRUE(BLWriteObject(w2, base));
    // Freed after the write, because the writer still follows the record's pointers to the
    // variable data that the read supplied.
    BLFreeObject(r, base);
  }
  BLCloseHandle(r);
  // The second file must be closed before it is compared, for the same reason as the first.
  ASSERT_TRUE(BLCloseHandle(w2));
  // Compares the two files whole, file header and padding included. Neither handle was given
  // application data or a start time, so the headers have to agree too. The plain == keeps a
  // failure from printing both files byte by byte.
  EXPECT_TRUE(ReadBytes(again) == file);
}

// --- File header and container header ---

// A field and the value the test file must show there; fields wider than
// 8 bytes are all zero.
struct HeaderPin {
  // Counted from the start of the header being checked, so the container's pins begin at 0 again
  // although the container sits at 144 in the file.
  uint32_t offset;
  uint32_t width;
  const char* name;
  // Compared in little-endian order over the field's width. Bits above that width are dropped, so
  // the number must fit.
  uint64_t value;
};

void ExpectHeader(const char* what, const uint8_t* actual, size_t size, const std::vector<HeaderPin>& pins) {
  // Counts instead of flags, so that a byte claimed twice can be told from one claimed once. Zero
  // is a gap in the table and two is an overlap.
  std::vector<int> covered(size, 0);
  for (const HeaderPin& p : pins) {
    // Protects both the read from the header and the count below. It ends the whole check, so the
    // pins after a bad one are not compared.
    ASSERT_LE(p.offset + p.width, size) << p.name;
    std::vector<uint8_t> expected(p.width, 0);
    // Stops after 8 bytes, where the value has no more bits to shift out. The rest of a wider
    // field stays zero, as with the 64 reserved bytes of the file header.
    for (uint32_t i = 0; i < p.width && i < 8; ++i) expected[i] = static_cast<uint8_t>(p.value >> (8 * i));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actual + p.offset))
        << what << "." << p.name << " at " << p.offset << ": " << Hex(actual + p.offset, p.width) << ", wanted "
        << Hex(expected.data(), p.width);
    for (uint32_t i = 0; i < p.width; ++i) ++covered[p.offset + i];
  }
  // Shows that the pins tile the header exactly, as the owner check does for the records.
  for (size_t i = 0; i < size; ++i) EXPECT_EQ(covered[i], 1) << what << " byte " << i;
}

// The header of a file with one CAN message, written at level 0 (stored
// container) and 3 (zlib container), its time stamp in nanoseconds or in
// units of 10 us (the same instant). The application fields, the start
// time and the time of the object are all different, so fields swapped
// within the header show.
TEST(LayoutTable, FileAndContainerHeadersSitWherePublished) {
  struct Row {
    // Goes to the write options, and is expected again in the file header at offset 13.
    uint32_t level;
    // Stored in the object's flags, where it gives the unit of its time stamp.
    uint32_t timeFlags;
  };
  const Row rows[] = {
      {0, BL_OBJ_FLAG_TIME_ONE_NANS},
      {3, BL_OBJ_FLAG_TIME_ONE_NANS},
      {0, BL_OBJ_FLAG_TIME_TEN_MICS},
  };
  for (const Row& row : rows) {
    const uint32_t level = row.level;
    SCOPED_TRACE("level " + std::to_string(level) + ", time flags " + std::to_string(row.timeFlags));
    // The name holds both settings, because two of the rows share level 0 and would otherwise use
    // the same file.
    const std::string path = TempFile("headers" + std::to_string(level) + "_" + std::to_string(row.timeFlags));
    BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
    ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
    // Four different values, expected in this order at offsets 12, 14, 15 and 36, so two of them
    // swapped would be noticed.
    ASSERT_TRUE(BLSetApplication(w, 0x21, 0x22, 0x23, 0x24));
    ASSERT_TRUE(BLSetWriteOptions(w, level, 0));
    SYSTEMTIME start = MakeTime(2024, 2, 5, 4, 5, 6, 7);  // a Monday
    // The day of the week is a field of its own in the header and has to match the date.
    // SYSTEMTIME counts from Sunday as 0, so Monday is 1.
    start.wDayOfWeek = 1;
    ASSERT_TRUE(BLSetMeasurementStartTime(w, &start));
    // One day, one hour, one minute, one second and one millisecond later.
    const uint64_t time = ((((24 + 1) * 60 + 1) * 60 + 1) * 1000 + 1) * uint64_t{1000000};
    // The time adds up as 25 hours, 1501 minutes, 90061 seconds and 90061001 milliseconds, which
    // makes 90061001000000 ns.
    VBLCANMessage m = MakeCan(1, 0x123, 8, time);
    m.mHeader.mObjectFlags = row.timeFlags;
    // One unit of 10 us is 10000 ns, so the stamp becomes 9006100100. The division leaves no
    // remainder because the time is a whole number of milliseconds, and the last object time
    // expected below is thus the same for each row.
    if (row.timeFlags == BL_OBJ_FLAG_TIME_TEN_MICS) m.mHeader.mObjectTimeStamp = time / 10000;
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
    ASSERT_TRUE(BLCloseHandle(w));
    const auto file = ReadBytes(path);
    // The checks below read 144 + 32 bytes through bare pointers, so a shorter file has to stop
    // the test here.
    ASSERT_GE(file.size(), 144u + 32);

    // The last object time is the start plus the object's stamp: Monday the 5th, 04:05:06.007,
    // becomes Tuesday the 6th, 05:06:07.008, so each of those parts differs from its start value.
    // The uncompressed size is 144 + 32 + 48 = 224 at both levels, as if the container were
    // stored, while the file size is the real one. The object count is 1, so the container itself
    // is not counted.
    ExpectHeader("file header", file.data(), 144,
                 {{0, 4, "signature", 0x47474F4C},  // "LOGG"
                  {4, 4, "header size", 144},
                  {8, 4, "API number", 1000000},  // this library, 1.0.0.0
                  {12, 1, "application id", 0x21},
                  {13, 1, "compression level", level},
                  {14, 1, "application major", 0x22},
                  {15, 1, "application minor", 0x23},
                  {16, 8, "file size", file.size()},
                  {24, 8, "uncompressed size", 144 + 32 + 48},
                  {32, 4, "object count", 1},
                  {36, 4, "application build", 0x24},
                  {40, 2, "start year", 2024},
                  {42, 2, "start month", 2},
                  {44, 2, "start day of week", 1},
                  {46, 2, "start day", 5},
                  {48, 2, "start hour", 4},
                  {50, 2, "start minute", 5},
                  {52, 2, "start second", 6},
                  {54, 2, "start milliseconds", 7},
                  {56, 2, "last object year", 2024},
                  {58, 2, "last object month", 2},
                  {60, 2, "last object day of week", 2},
                  {62, 2, "last object day", 6},
                  {64, 2, "last object hour", 5},
                  {66, 2, "last object minute", 6},
                  {68, 2, "last object second", 7},
                  {70, 2, "last object milliseconds", 8},
                  {72, 8, "restore points offset", 0},
                  {80, 64, "reserved", 0}});

    // A stored payload is the 48-byte object; a zlib one is what the file
    // holds behind the header, less the padding after the container.
    const uint8_t* container = file.data() + 144;
    // Header and payload of a stored container, 80 bytes. This is a multiple of 4, so no padding
    // follows.
    uint32_t objectSize = 32 + 48;
    if (level != 0) {
      // The compressed length depends on zlib, so it is read from the object size field at offset
      // 8 of the container instead of being fixed here. The pin for that field then matches by
      // itself, and the real test is the next line, which ties the length to the file size.
      objectSize = qlv::platform::LoadLE32(container + 8);
      EXPECT_EQ(144 + objectSize + objectSize % 4, file.size());
    }
    // The header size is 16, the base part alone, although the payload starts at 32. The
    // uncompressed size is that of the payload, 48, without the 32 bytes of header that the object
    // size includes. The method is 0 for a stored payload and 2 for zlib.
    ExpectHeader("container header", container, 32,
                 {{0, 4, "signature", BL_OBJ_SIGNATURE},  // "LOBJ"
                  {4, 2, "header size", 16},
                  {6, 2, "header version", 1},
                  {8, 4, "object size", objectSize},
                  {12, 4, "object type", BL_OBJ_TYPE_LOG_CONTAINER},
                  {16, 2, "compression method", level == 0 ? 0u : 2u},
                  {18, 2, "reserved", 0},
                  {20, 4, "reserved", 0},
                  {24, 4, "uncompressed size", 48},
                  {28, 4, "reserved", 0}});
  }
}

}  // namespace
