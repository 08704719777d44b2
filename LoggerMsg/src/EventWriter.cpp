/*
 * Builds the payloads of event records in two layouts and writes them into a logger message. A
 * setter stores one event in the implementation's state, and Write then sizes the payload and
 * serialises that state, which it does not clear. Each setter first checks the instance and
 * returns false without touching the state if the event does not belong to it: instance 1 takes
 * start, stop, trigger and raw payload, instance 2 the others, and SetKind also accepts instance
 * 3. The results are meant to fit the offsets that EventReader reads, so the layouts must change
 * together.
 */
#include "qlv/EventWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qlv/CanWriter.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

constexpr uint8_t kFlagTextEvent = 0x40;
constexpr uint32_t kStartStopInterface = 480;  // generation 2: start and stop events
// Applied by generation 2 only; in generation 1 the text is bounded by the payload limit in Write.
constexpr uint32_t kCode131MaxText = 250;

// The unit and line that the trace line of the connection-type assertion
// shows ("Assert:'Unknown Connection type' EventMsgWriter:633"). Both are
// part of that line's text, not positions in this file.
constexpr const char* kConnectionAssertUnit = "EventMsgWriter";
constexpr uint32_t kConnectionAssertLine = 633;

}  // namespace

// ---- Implementation

EventWriter::Implementation::Implementation(ConnectionType type, uint8_t instance) : instance_(instance) {
  connectionType_ = type;
}

std::string EventWriter::Implementation::SortingWarningText(int64_t difference) {
  // The difference is in 100 ns units; the two zeros make it nanoseconds.
  char text[96];
  std::snprintf(text, sizeof text, "Sorting temporary not possible (Next Message %" PRId64 "00nSec older)", difference);
  return text;
}

// ---- Generation 1

void EventWriter::Implementation_Generation1::Reset() {
  word_ = 0;
  flags_ = 0;
  // SetWord leaves text_ alone and the text setters append to it, so this clear is what separates
  // one event's text from the next.
  text_.clear();
}

void EventWriter::Implementation_Generation1::SetWord(uint32_t interfaceNumber, uint8_t subCode, uint8_t type,
                                                      uint8_t flags) {
  // Interface 5, sub-code 1 and type 3 give 0x05010003. Only the low byte of the interface number
  // fits: 300 (0x12C) is stored as 0x2C.
  word_ = ((interfaceNumber & 0xFF) << 24) | (uint32_t{subCode} << 16) | type;
  flags_ = flags;
}

bool EventWriter::Implementation_Generation1::SetStart() {
  if (instance_ != 1) return false;
  SetWord(GetEventGroup(), 0, 1);
  return true;
}

bool EventWriter::Implementation_Generation1::SetStop() {
  if (instance_ != 1) return false;
  SetWord(GetEventGroup(), 0, 2);
  return true;
}

bool EventWriter::Implementation_Generation1::SetTriggerEvent(uint32_t kind, uint32_t n) {
  if (instance_ != 1 || kind > 2) return false;
  // Kinds 0 to 2 become sub-codes 1 to 3, since the reader treats other sub-codes of type 3 as the
  // general kCanTrigger.
  SetWord(MapInterface(n), static_cast<uint8_t>(kind + 1), 3);
  return true;
}

bool EventWriter::Implementation_Generation1::SetDataPropertiesAvailable(bool available) {
  if (instance_ != 2) return false;
  SetWord(GetEventGroup(), available ? 2 : 1, 129);
  return true;
}

bool EventWriter::Implementation_Generation1::SetCode130(bool on) {
  if (instance_ != 2) return false;
  // The order is the reverse of SetDataPropertiesAvailable: here 1 means on and 2 off, there 2
  // means available and 1 not.
  SetWord(GetEventGroup(), on ? 1 : 2, 130);
  return true;
}

bool EventWriter::Implementation_Generation1::SetCode131Text(const char* text, uint32_t length) {
  if (instance_ != 2) return false;
  SetWord(GetEventGroup(), 0, 131, kFlagTextEvent);
  if (text != nullptr && length > 0) text_.append(text, length);
  return true;
}

bool EventWriter::Implementation_Generation1::SetKind(uint32_t kind) {
  if (instance_ != 2 && instance_ != 3) return false;
  static constexpr uint8_t kTypeOfKind[] = {1, 2, 128};
  if (kind > 2) return false;
  SetWord(GetEventGroup(), 0, kTypeOfKind[kind]);
  return true;
}

bool EventWriter::Implementation_Generation1::SetCode133Text(const std::string& text) {
  if (instance_ != 2) return false;
  SetWord(GetEventGroup(), 0, 133);
  text_ += text;
  return true;
}

bool EventWriter::Implementation_Generation1::SetSortingWarning(uint16_t interfaceNumber, int64_t difference) {
  if (instance_ != 2) return false;
  SetWord(interfaceNumber, 0, 132);
  text_ += SortingWarningText(difference);
  return true;
}

bool EventWriter::Implementation_Generation1::Write(CLoggerMessage& msg) {
  TypeId id = 0;
  if (!MakeId(InterfaceType::Event, instance_, id)) return false;
  // Text adds its length and a closing zero: "abc" makes 4 + 3 + 1 = 8 bytes. Without text the
  // payload is exactly 4 bytes, the size at which EventReader accepts any type. The sum is 64 bits
  // wide so that it cannot wrap before the limit is checked.
  const uint64_t size = 4 + (text_.empty() ? 0 : uint64_t{text_.size()} + 1);
  if (size > kMaxPayloadSize || !SizePayload(msg, static_cast<uint32_t>(size))) return false;
  platform::StoreBE32(msg.Payload, word_);
  if (!text_.empty()) {
    std::memcpy(msg.Payload + 4, text_.data(), text_.size());
    msg.Payload[4 + text_.size()] = 0;
  }
  msg.Id = id;
  msg.Flags = flags_;
  return true;
}

// ---- Generation 2

void EventWriter::Implementation_Generation2::Reset() {
  class_ = 1;
  word4_ = 0;
  interfaceWord_ = 0;
  data_.clear();
  flags_ = 0;
}

void EventWriter::Implementation_Generation2::Prepare(uint32_t interfaceWord, std::vector<uint8_t> data,
                                                      uint8_t flags) {
  // Starting from Reset keeps the class and flags of an earlier event, such as a raw payload, out
  // of this one.
  Reset();
  class_ = 1;
  interfaceWord_ = interfaceWord;
  // Sub-class 1 and parameter 1 in the top bytes, the low half of the interface word below:
  // interface 480 gives 0x010101E0. EventReader accepts sub-class 1 as a normal event.
  word4_ = 0x01010000u + (interfaceWord & 0xFFFF);
  data_ = std::move(data);
  flags_ = flags;
}

bool EventWriter::Implementation_Generation2::SetStart() {
  if (instance_ != 1) return false;
  // On a button interface the reader expects exactly four bytes and takes the state from the last:
  // 1 is start, 2 is stop.
  Prepare(kStartStopInterface, {0, 0, 0, 1});
  return true;
}

bool EventWriter::Implementation_Generation2::SetStop() {
  if (instance_ != 1) return false;
  Prepare(kStartStopInterface, {0, 0, 0, 2});
  return true;
}

bool EventWriter::Implementation_Generation2::SetTriggerEvent(uint32_t kind, uint32_t n) {
  if (instance_ != 1) return false;
  // The reset comes before the argument checks, so a refused kind or n leaves an empty class 1
  // record and not the previous event. SetKind does the same.
  Reset();
  if (kind > 2 || n > 0xFF) return false;
  // The trigger carries a classic frame: DLC 8, standard identifier 0x1D6
  // (kinds 0 and 1) or 0x7B7 (kind 2), eight zero data bytes.
  CanWriter can(static_cast<uint8_t>(n));
  can.SetConnectionType(connectionType_);
  can.GetRecord().word0 = 8;
  // The 11-bit identifier belongs in the top bits of the word: 0x1D6 << 21 is 0x3AC00000.
  can.GetRecord().word1 = (kind == 2 ? 0x7B7u : 0x1D6u) << 21;
  CLoggerMessage frame;
  if (!can.Write(frame)) return false;
  // The bytes are copied out because frame is local to this call.
  Prepare(MapInterface(n), std::vector<uint8_t>(frame.Payload, frame.Payload + frame.PayloadLen));
  return true;
}

bool EventWriter::Implementation_Generation2::SetDataPropertiesAvailable(bool available) {
  if (instance_ != 2) return false;
  Prepare(GetEventGroup(), {129, static_cast<uint8_t>(available ? 2 : 1)});
  return true;
}

bool EventWriter::Implementation_Generation2::SetDataPropertiesUpdated(uint32_t interfaceNumber,
                                                                       const std::string& text) {
  if (instance_ != 2) return false;
  std::vector<uint8_t> data = {129, 3};
  data.insert(data.end(), text.begin(), text.end());
  // This zero is part of the data and counted in the stored length; Write adds a further one that
  // is not counted.
  data.push_back(0);
  Prepare(GetEventGroup(), std::move(data));
  // Must follow Prepare, which fills word4_ from the event group. The record stays on the group's
  // interface at offset 8, while the affected interface goes to the low half of word4_, where
  // GetEventValue finds it.
  word4_ = 0x01010000u + (interfaceNumber & 0xFFFF);
  return true;
}

bool EventWriter::Implementation_Generation2::SetCode130(bool on) {
  if (instance_ != 2) return false;
  Prepare(GetEventGroup(), {130, static_cast<uint8_t>(on ? 1 : 2)});
  return true;
}

bool EventWriter::Implementation_Generation2::SetCode131Text(const char* text, uint32_t length) {
  if (instance_ != 2) return false;
  std::vector<uint8_t> data = {131, 0};
  // A longer text is cut without an error: 300 characters leave 250, or 252 data bytes with type
  // and sub-code. A null text leaves those two bytes alone.
  if (text != nullptr) data.insert(data.end(), text, text + std::min(length, kCode131MaxText));
  Prepare(GetEventGroup(), std::move(data), kFlagTextEvent);
  return true;
}

bool EventWriter::Implementation_Generation2::SetKind(uint32_t kind) {
  if (instance_ != 2 && instance_ != 3) return false;
  Reset();
  static constexpr uint8_t kTypeOfKind[] = {1, 2, 128};
  if (kind > 2) return false;
  Prepare(GetEventGroup(), {kTypeOfKind[kind], 0});
  return true;
}

bool EventWriter::Implementation_Generation2::SetCode133Text(const std::string& text) {
  if (instance_ != 2) return false;
  std::vector<uint8_t> data = {133, 0};
  data.insert(data.end(), text.begin(), text.end());
  Prepare(GetEventGroup(), std::move(data));
  return true;
}

bool EventWriter::Implementation_Generation2::SetSortingWarning(uint16_t interfaceNumber, int64_t difference) {
  if (instance_ != 2) return false;
  const std::string text = SortingWarningText(difference);
  std::vector<uint8_t> data = {132, 0};
  data.insert(data.end(), text.begin(), text.end());
  // Unlike the other instance 2 events, this one is filed under the interface it concerns and not
  // under the event group.
  Prepare(interfaceNumber, std::move(data));
  return true;
}

bool EventWriter::Implementation_Generation2::SetRawPayload(uint32_t interfaceWord, const std::vector<uint8_t>& bytes) {
  if (instance_ != 1) return false;
  Prepare(interfaceWord, bytes);
  // Set after Prepare, which always selects class 1. EventReader accepts class 2 only with this
  // exact word4_.
  class_ = 2;
  word4_ = 0x02000001;
  return true;
}

bool EventWriter::Implementation_Generation2::Write(CLoggerMessage& msg) {
  TypeId id = 0;
  if (!MakeId(InterfaceType::Event, instance_, id)) return false;
  const uint32_t header = class_ == 1 ? 24 : 16;
  // For SetKind(0) the data is {1, 0}, so the payload is 24 + 2 + 1 = 27 bytes while the length
  // field at offset 20 says 2.
  const uint64_t size = header + (data_.empty() ? 0 : uint64_t{data_.size()} + 1);
  if (size > kMaxPayloadSize || !SizePayload(msg, static_cast<uint32_t>(size))) return false;
  uint8_t* p = msg.Payload;
  // Some header bytes are not stored below (12 to 19 in class 1, 8 to 11 in class 2) and would
  // otherwise keep whatever the buffer held.
  std::memset(p, 0, header);
  platform::StoreBE32(p, class_);
  platform::StoreBE32(p + 4, word4_);
  if (class_ == 1) {
    platform::StoreBE32(p + 8, interfaceWord_);
    platform::StoreBE32(p + 20, static_cast<uint32_t>(data_.size()));
  } else {
    platform::StoreBE32(p + 12, interfaceWord_);
  }
  if (!data_.empty()) {
    std::memcpy(p + header, data_.data(), data_.size());
    p[header + data_.size()] = 0;
  }
  msg.Id = id;
  msg.Flags = flags_;
  return true;
}

// ---- EventWriter

namespace {

std::unique_ptr<EventWriter::Implementation> MakeImplementation(MsgWriterBase::ConnectionType type) {
  using CT = MsgWriterBase::ConnectionType;
  // With instance 2, SetStart, SetStop, SetTriggerEvent and SetRawPayload return false.
  constexpr uint8_t kGeneratedEventsInstance = 2;
  switch (type) {
    case CT::Generation_1:
      return std::make_unique<EventWriter::Implementation_Generation1>(type, kGeneratedEventsInstance);
    case CT::Generation_2:
    case CT::Quintbox:
    case CT::USBStorage:
      return std::make_unique<EventWriter::Implementation_Generation2>(type, kGeneratedEventsInstance);
    // An unknown type is reported but still gets the generation 1 layout, so the writer is not
    // left without an implementation.
    default:
      AssertReport("Unknown Connection type", kConnectionAssertUnit, kConnectionAssertLine);
      return std::make_unique<EventWriter::Implementation_Generation1>(type, kGeneratedEventsInstance);
  }
}

}  // namespace

EventWriter::EventWriter(ConnectionType type) : impl_(MakeImplementation(type)) { connectionType_ = type; }

EventWriter::~EventWriter() = default;

}  // namespace qlv::Msg
