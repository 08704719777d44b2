/*
 * Joins runs of one-byte CCP polling answers with neighbouring addresses into one message,
 * separately for each instance. BuildConfig sets per instance whether joining is on and which
 * address ranges complete a run. Collect adds an answer to the instance's entry or, when the
 * answer does not continue the run, hands the old run on and starts a new one. Joined messages
 * leave through HandOn, which puts the bytes into address order, lends them to the sink and resets
 * the entry; Flush does this on request.
 */
#include <algorithm>
#include <cinttypes>
#include <string>

#include "Reassembly.h"
#include "qlv/CcpXcpDefinitions.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/LoggerProperty.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::recv {

namespace {

constexpr int32_t kLevel = 20;
constexpr uint32_t kGroup = 0x4000;
constexpr uint32_t kPollPropertyCount = 10;  // "poll_cfg_1" .. "poll_cfg_10"

// What the collection needs of one CCP message.
struct PollAnswer {
  uint32_t dataLength = 0;
  uint32_t address = 0;
  uint16_t extension = 0;
  // Bytes in front of the data, the last two being the big-endian count. Stays 0 when the reader
  // has no implementation, which makes Collect pass the message on unchanged.
  uint32_t headerSize = 0;
};

PollAnswer ReadAnswer(const CLoggerMessage& msg) {
  Msg::DiagnoseCCPReader reader(msg);
  PollAnswer answer;
  answer.dataLength = reader.GetValueU8();
  answer.extension = reader.GetValueU16(0);
  answer.address = reader.GetValueU32(0);
  if (const auto* impl = reader.GetImplementation()) answer.headerSize = impl->GetHeaderSize();
  return answer;
}

}  // namespace

void CcpPollingReassembly::CcpPollEntry::Reset() {
  message.Clear();
  bytes.clear();  // the capacity stays for the next collection
  lastAddress = lowAddress = highAddress = 0;
  extension = 0;
  collected = 0;
  headerSize = 0;
  // Unknown lets the second answer of the next run choose the direction.
  direction = Direction::Unknown;
}

CcpPollingReassembly::CcpPollingReassembly(IMessageSink& sink) : sink_(sink) {}

bool CcpPollingReassembly::IsPending(uint32_t instance) const {
  // The range test comes first because it guards the array index. An entry counts as pending
  // through its collected bytes alone.
  return instance != 0 && instance <= kMaxInstance && entries_[instance].collected != 0;
}

void CcpPollingReassembly::BuildConfig(const logger::DataProperties& published) {
  for (uint32_t i = 1; i <= kMaxInstance; ++i) {
    PollConfig& config = config_[i];
    // Back to the defaults first, so that a property missing from the new set does not leave its
    // old value behind.
    config.spy = false;
    config.bytesOnly = false;
    config.ranges.clear();

    logger::LoggerProperty property;
    if (published.GetInterfaceProp(InterfaceType::DiagCCP, i, "spy", property) && property.HasValue()) {
      config.spy = property.GetValue().asBool();
    }
    if (published.GetInterfaceProp(InterfaceType::DiagCCP, i, "cfg", property) && property.HasValue()) {
      config.bytesOnly = property.GetValue().asString().find("bytes_only=1") != std::string::npos;
    }
    for (uint32_t j = 1; j <= kPollPropertyCount; ++j) {
      const std::string name = "poll_cfg_" + std::to_string(j);
      // Gaps in the numbering are allowed: with only "poll_cfg_1" and "poll_cfg_3" present, both
      // are used.
      if (!published.GetInterfaceProp(InterfaceType::DiagCCP, i, name, property) || !property.HasValue()) continue;
      // A text that fails part-way keeps the entries read before the fault
      // (the parser has traced it).
      Msg::PollingEntryList entries;
      (void)Msg::ParsePollingEntryDefs(property.GetValue().asString(), entries);
      for (const Msg::PollingEntryDef& def : entries) {
        PollRange range;
        // The definition packs both parts into one number: 0x200001000 gives start 0x1000 and
        // extension 2.
        range.start = static_cast<uint32_t>(def.address);
        range.extension = static_cast<uint16_t>(def.address >> 32);
        range.length = def.size;
        config.ranges.push_back(range);
      }
    }
  }
}

int32_t CcpPollingReassembly::HandOn(CcpPollEntry& entry, uint64_t timeStamp) {
  entry.message.TimeStamp = timeStamp;
  // Must run before the bytes are lent, since it reorders them in place.
  ReverseCcpPollData(entry);
  // The message lends the collected bytes; nothing is copied on the way out.
  entry.message.BorrowPayload(entry.bytes.data(), static_cast<uint32_t>(entry.bytes.size()));
  const int32_t result = sink_.Deliver(entry.message);
  // Only after Deliver has returned: the message points into the entry's bytes, which the next run
  // overwrites.
  entry.Reset();
  return result;
}

void CcpPollingReassembly::ReverseCcpPollData(CcpPollEntry& entry) {
  // A descending run was stored highest address first. Turning the data behind the header, such as
  // the bytes of 0x12, 0x11, 0x10, leaves them in the order 0x10, 0x11, 0x12.
  if (entry.direction != Direction::Descending) return;
  const uint32_t headerSize = entry.headerSize;
  if (headerSize < 2 || entry.bytes.size() < headerSize) return;
  // The count field says how many bytes to turn; never more than are there.
  const size_t count = std::min<size_t>(platform::LoadBE16(entry.bytes.data() + headerSize - 2),
                                        entry.bytes.size() - headerSize);
  std::reverse(entry.bytes.begin() + headerSize, entry.bytes.begin() + headerSize + count);
}

int32_t CcpPollingReassembly::Flush(uint32_t instance, uint64_t lastTimeStamp) {
  if (!IsPending(instance)) return 0;
  return HandOn(entries_[instance], lastTimeStamp);
}

int32_t CcpPollingReassembly::Collect(const CLoggerMessage& msg) {
  const uint32_t instance = Msg::intern::GetInstId(msg.Id);
  if (instance == 0 || instance > kMaxInstance) {
    GetTrace().TraceInfo("CCP-polling-Msg #%" PRIu64 " ts:%" PRIu64 " : Instance %" PRIu32
                         " out of range, handed on uncollected",
                         msg.RawPosition, msg.TimeStamp, instance);
    return sink_.Deliver(msg);
  }
  const PollConfig& config = config_[instance];
  if (!config.bytesOnly) return sink_.Deliver(msg);

  const PollAnswer answer = ReadAnswer(msg);
  // One data byte behind a header whose count field precedes the data; any
  // other message passes unchanged.
  if (answer.dataLength != 1 || answer.headerSize < 2 || msg.PayloadLen <= answer.headerSize ||
      msg.Payload == nullptr) {
    return sink_.Deliver(msg);
  }

  CcpPollEntry& entry = entries_[instance];
  const uint64_t address = answer.address;
  const bool pending = entry.collected != 0;
  // The count field is 16 bits wide: a collection that has reached its
  // limit is handed on whole, and this answer starts the next one.
  const bool full = pending && platform::LoadBE16(entry.bytes.data() + entry.headerSize - 2) == 0xFFFF;
  // The extension is part of the address, so equal or neighbouring addresses under different
  // extensions never join.
  const bool sameSpace = pending && !full && answer.extension == entry.extension;
  bool continues = false;
  // The first step fixes the direction. For 0x20, 0x21, 0x20 the third answer would be a step down
  // in an ascending run, so the first two are handed on and it starts a new run.
  if (sameSpace && address == entry.lastAddress + 1 &&
      (entry.direction == Direction::Unknown || entry.direction == Direction::Ascending)) {
    entry.direction = Direction::Ascending;
    continues = true;
  } else if (sameSpace && address == entry.lastAddress - 1 &&
             (entry.direction == Direction::Unknown || entry.direction == Direction::Descending)) {
    entry.direction = Direction::Descending;
    continues = true;
  }

  CXTrace& trace = GetTrace();
  const bool levelOn = CXTrace::LevelEnabled(kLevel, kGroup);
  int32_t result = 0;
  if (!continues) {
    // Has to come before the entry is filled again. The old run gets the time stamp of the answer
    // that ended it.
    if (pending) result = HandOn(entry, msg.TimeStamp);
    if (levelOn) {
      trace.TraceLevel(kLevel, kGroup, "CCP-polling-Msg #%" PRIu64 " ts:%" PRIu64, msg.RawPosition, msg.TimeStamp);
    }
    entry.message.TimeStamp = msg.TimeStamp;
    entry.message.RawPosition = msg.RawPosition;
    entry.message.Id = msg.Id;
    // The first answer is copied with its header, which becomes the header of the joined message;
    // later answers add just their data byte.
    entry.bytes.assign(msg.Payload, msg.Payload + msg.PayloadLen);
    entry.headerSize = answer.headerSize;
    // Counts header bytes too, so it equals the size of the stored bytes and is never 0 once a run
    // has begun.
    entry.collected = msg.PayloadLen;
    entry.lastAddress = entry.lowAddress = entry.highAddress = address;
    entry.extension = answer.extension;
    entry.message.Flags |= msg.Flags;
  } else {
    if (levelOn) {
      trace.TraceLevel(kLevel, kGroup, "CCP-polling-Msg #%" PRIu64 " ts:%" PRIu64 " Add %" PRIu32 " Byte at Off %" PRIu32,
                       msg.RawPosition, msg.TimeStamp, uint32_t{1}, entry.collected);
    }
    entry.bytes.push_back(msg.Payload[answer.headerSize]);
    // Taken after push_back, which may move the buffer. The increment cannot overflow, because a
    // count of 0xFFFF has already forced a new run.
    uint8_t* countField = entry.bytes.data() + entry.headerSize - 2;
    platform::StoreBE16(countField, static_cast<uint16_t>(platform::LoadBE16(countField) + 1));
    entry.collected += 1;
    if (entry.direction == Direction::Descending) {
      entry.lowAddress = address;
    } else {
      entry.highAddress = address;
    }
    entry.lastAddress = address;
    entry.message.Flags |= msg.Flags;
  }

  // Runs after a new start as well, so a range of length 1 is complete with its first answer. With
  // spy set no range ends a run; it goes on until an answer does not fit or Flush is called.
  if (!config.spy) {
    for (const PollRange& range : config.ranges) {
      // A range of no bytes covers nothing (and would wrap below).
      if (range.length == 0) continue;
      const uint64_t first = range.start;
      // Computed in 64 bits so that a range at the top of the address space does not wrap. Start
      // 0x1000 and length 4 give last 0x1003.
      const uint64_t last = first + range.length - 1;
      if (entry.lowAddress == first && entry.highAddress == last && entry.extension == range.extension) {
        return HandOn(entry, msg.TimeStamp);
      }
      // The first range that encloses the run decides, so the order of the definitions matters:
      // with 0x100 length 4 listed before 0x100 length 2, the run 0x100 to 0x101 waits for the
      // longer range.
      if (entry.lowAddress >= first && entry.highAddress <= last) break;  // inside this range: goes on
    }
  }
  return result;
}

}  // namespace qlv::recv
