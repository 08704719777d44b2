/*
 * Rebuilds the logger's configuration properties from recorded messages, by one of two routes.
 * Generation 1 text blocks go through AnalyseDebugMsg, which checks magic, version and numbering
 * and writes the entries straight into published_; the last block of an interface series sets
 * valid_. Configuration events decoded by MediaConfigReader gather in collected_ first and are
 * copied to published_ once the system and interface parts have both come, while update events
 * change published_ directly. Both routes generate events of their own and deliver them only if
 * the host forwards such events. Scan position and block counters are members, so messages must
 * come one at a time and in recorded order.
 */
#include "SystemInfo.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qlv/EventWriter.h"
#include "qlv/LoggerProperty.h"
#include "qlv/MediaConfigReader.h"
#include "qlv/Trace.h"
#include "qlv/UniValue.h"

namespace qlv::recv {

namespace {

namespace intern = Msg::intern;
using logger::DataProperties;
using logger::LgInterface;
using logger::LoggerProperty;
using logger::connection::ConnectionType;

// substr clamps to the text's length, so a text shorter than the word, even an empty one, compares
// unequal instead of reading past its end.
bool BeginsWith(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

// The view borrows the payload and has no terminating zero, so it must not outlive `msg` or be
// passed on as a C string.
std::string_view PayloadText(const CLoggerMessage& msg) {
  if (msg.Payload == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(msg.Payload), msg.PayloadLen);
}

// The "%.*s" precision argument must be an int; it bounds the print, since the views are not
// zero-terminated.
int Len(std::string_view text) { return static_cast<int>(text.size()); }

// One signed decimal number of a numbering line: blanks, an optional sign,
// at least one digit; out of the 32-bit range counts as unreadable.
bool ReadInt(std::string_view text, size_t& pos, int64_t& value) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  const size_t first = pos;
  int64_t v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + (text[pos++] - '0');
    // Checked after each digit, so v is at most 2147483647 before the next multiplication and v *
    // 10 + 9 fits easily in 64 bits. "2147483648" is refused at its last digit. On refusal `value`
    // is left untouched.
    if (v > INT32_MAX) return false;
  }
  if (pos == first) return false;
  value = negative ? -v : v;
  return true;
}

// "<n> of <total>" at the start of the line; trailing text is ignored.
bool ParseNumbering(std::string_view line, int64_t& n, int64_t& total) {
  // For "3 of 12", n becomes 3 with pos at 1, the blank moves pos to 2, "of" moves it to 4, and
  // ReadInt skips the next blank and reads 12. Blanks are optional, so "3of12" reads the same. `n`
  // is already written when `total` turns out unreadable.
  size_t pos = 0;
  if (!ReadInt(line, pos, n)) return false;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (line.substr(pos, 2) != "of") return false;
  pos += 2;
  return ReadInt(line, pos, total);
}

// The value text of a property for a trace line.
std::string ValueText(const LoggerProperty& p) { return p.GetValueRaw().asString(); }

// The configuration decoder is trusted to name and fill every property, but
// a recording is outside input: a property without a name or value would
// make its accessors throw on the read thread. Such a property is skipped.
bool Usable(const LoggerProperty& p, const LgInterface& itf) {
  if (p.HasName() && p.HasValue()) return true;
  GetTrace().TraceError("Error skipping Property '%s' of 0x%02X without %s\n", p.GetNameText().c_str(),
                        itf.GetTypeId(), p.HasName() ? "Value" : "Name");
  return false;
}

// A name the set already holds takes the update path, so a property sent again, as in a restarted
// series, is not added a second time.
bool StoreSystemProp(DataProperties& set, const LoggerProperty& p) {
  return set.HasSystemProp(p.GetName()) ? set.UpdateSystemProp(p) : set.AddSystemProp(p);
}

bool StoreInterfaceProp(DataProperties& set, const LgInterface& itf, const LoggerProperty& p) {
  return set.HasInterfacePropById(itf, p.GetName()) ? set.UpdateInterfaceProp(itf, p)
                                                    : set.AddInterfaceProp(itf, p);
}

// The system bit wins: a property with both bits set, or with neither, does not count as an
// interface property, and the callers store it as a system property.
bool IsInterfaceProperty(const LoggerProperty& p) {
  const uint32_t f = p.GetFlags();
  return (f & LoggerProperty::kInterfaceProperty) != 0 && (f & LoggerProperty::kSystemProperty) == 0;
}

// Walks every property a configuration message decoded to, with the
// descriptor of its interface group (an empty one outside the groups).
template <class F>
void ForEachDecoded(const DataProperties& decoded, F&& onProperty) {
  // Stands in where the position has no interface, so callbacks can use `itf` without a null
  // check. The references are only good during the callback.
  const LgInterface none;
  for (auto pos = decoded.Begin(); !pos.AtEnd(); decoded.Next(pos)) {
    const LgInterface& itf = pos.Interface() != nullptr ? *pos.Interface() : none;
    const LoggerProperty& p = *pos.Current();
    if (Usable(p, itf)) onProperty(p, itf);
  }
}

}  // namespace

RecordedInfo::RecordedInfo(IRecordedInfoHost& host, DataProperties& published, DataProperties& collected,
                           std::atomic<bool>& valid)
    : host_(host), published_(published), collected_(collected), valid_(valid) {}

// --- Generation 1: system-information texts ----------------------------------------------

void RecordedInfo::AnalyseDebugMsg(const CLoggerMessage& msg) {
  if (host_.LoggerConnectionType() != ConnectionType::Generation_1) return;
  const std::string_view text = PayloadText(msg);

  if (BeginsWith(text, "SYS_INFO") || BeginsWith(text, "IF_INFO")) {
    // Only the scan of this message starts afresh. The block counters, the block kind and the
    // current interface carry over, because a series may span several messages.
    line_ = 0;
    scan_ = 0;
    numberingValid_ = false;
    uint32_t start = 0;
    uint32_t length = 0;
    while (AnalyseSystemInfoMsg(text.data(), msg.PayloadLen, start, length) == kEntry) {
      (void)StoreInfoEntry(text.data() + start, length);  // a refused entry has been traced
    }
    // The message is filed even if the scan stopped early at a bad version or numbering; the list
    // depends only on the kind from the latest accepted magic.
    if (blockKind_ == 1) published_.AddMessage(DataProperties::MessageList::SystemProps, msg);
    if (blockKind_ == 2) published_.AddMessage(DataProperties::MessageList::InterfaceProps, msg);

    // numberingValid_ is needed besides the comparison: in a fresh series both counters are 0, so
    // a first message refused at its version line would otherwise compare 0 with 0 and pass for a
    // finished series.
    if (numberingValid_ && lastBlock_ == blockCount_) {
      if (blockKind_ == 2) {
        // Set only after the entries are stored; release order makes them visible to a thread that
        // reads the flag with acquire.
        valid_.store(true, std::memory_order_release);
        SendGen1Event(generated_event::kDataPropertiesAvailable, msg.TimeStamp, true);
      }
      // Makes the next info message reset the counters and the block kind in AnalyseSystemInfoMsg.
      seriesStarted_ = false;
    }
  } else if (BeginsWith(text, "SYS_START")) {
    SendGen1Event(generated_event::kSysStart, msg.TimeStamp, false);
  } else if (BeginsWith(text, "SYS_STOP")) {
    SendGen1Event(generated_event::kSysStop, msg.TimeStamp, false);
  } else if (BeginsWith(text, "SYS_CONSUMER") || BeginsWith(text, "SYS_STAT")) {
    // Consumer and statistics texts carry nothing the properties need.
  } else {
    GetTrace().TraceInfo("AnalyseDebugMsg: Unknown Magic '%.*s' ignored", Len(text), text.data());
  }
}

// Builds a four-byte event (the array reference admits no other size) stamped with the time of the
// message that caused it and marked as generated by its position. Without forwarding, an event
// that is not to be kept is not built at all, which is the case for start and stop.
void RecordedInfo::SendGen1Event(const uint8_t (&payload)[4], uint64_t timeStamp, bool keepAsAvailable) {
  const bool forward = host_.ForwardGenerated();
  if (!forward && !keepAsAvailable) return;
  CLoggerMessage event(4);
  std::memcpy(event.Payload, payload, 4);
  try {
    event.Id = intern::MakeTypeId(host_.LoggerConnectionType(), InterfaceDesc{InterfaceType::Event, 2, 0});
  } catch (const char*) {
    return;  // the numbering has traced its refusal
  }
  event.TimeStamp = timeStamp;
  event.Flags = 0;
  event.RawPosition = CLoggerMessage::kGeneratedPosition;
  if (forward) (void)host_.DeliverGenerated(event);  // the filters' results change nothing here
  if (keepAsAvailable) published_.AddMessage(DataProperties::MessageList::InterfaceProps, event);
}

bool RecordedInfo::CheckMagic(const char* line, uint32_t length) {
  const std::string_view text(line, length);
  if (BeginsWith(text, "IF_INFO")) {
    if (blockKind_ != 2) {
      blockKind_ = 2;
      // Cleared only when the kind changes, so an interface whose lines run on into the next block
      // of the series keeps its name and id.
      currentInterface_.Clear();
      // Only the first info block seen empties the sets. Were they emptied at each change of kind,
      // an IF_INFO block would wipe the system properties stored just before it.
      if (firstInfoKind_ == 0) {
        firstInfoKind_ = 2;
        (void)published_.Clear();  // refused only while a visitor walks the set; then it keeps its data
        (void)collected_.Clear();
      }
    }
    return true;
  }
  if (BeginsWith(text, "SYS_INFO")) {
    if (blockKind_ != 1) {
      blockKind_ = 1;
      if (firstInfoKind_ == 0) {
        firstInfoKind_ = 1;
        (void)published_.Clear();  // as above
        (void)collected_.Clear();
      }
    }
    return true;
  }
  GetTrace().TraceInfo("AnalyseDebugMsg: Unsupported/Invalid Info-Magic for IF/SYS_INFO '%.*s'\n", Len(text),
                       text.data());
  return false;
}

bool RecordedInfo::CheckNumbering(const char* line, uint32_t length) {
  int64_t n = 0;
  int64_t total = 0;
  // Block numbers count from 1; "0 of 0" or negative numbers are no
  // numbering at all.
  if (!ParseNumbering(std::string_view(line, length), n, total) || n < 1 || total < 1) {
    // A number that could not be read shows as 0, a negative one as its unsigned wrap: -1 prints
    // 4294967295.
    GetTrace().TraceInfo(
        "AnalyseSystemInfoMsg: Invalid TotalEntyBlocks for IF/SYS_INFO Current No %u Expected Max %u)\n",
        static_cast<uint32_t>(n), static_cast<uint32_t>(total));
    return false;
  }
  const uint32_t number = static_cast<uint32_t>(n);
  const uint32_t count = static_cast<uint32_t>(total);
  if (lastBlock_ != 0 && number == 1) {
    // A first block while a series is open: the open series lost its end.
    // Starting over keeps this and every later series of the recording
    // instead of refusing them all as out of order.
    GetTrace().TraceInfo("AnalyseSystemInfoMsg: IF/SYS_INFO series restarted, last=%u of %u\n", lastBlock_,
                         blockCount_);
    lastBlock_ = 0;
    blockCount_ = 0;
  }
  // With lastBlock_ at 0 any number is taken, so a recording that begins at "3 of 5" goes on with
  // 4 and completes at 5. After a gap, say 2 followed by 4, lastBlock_ stays 2, and the blocks
  // after it are refused too until a 3 or a new 1 arrives.
  if (lastBlock_ != 0 && number != lastBlock_ + 1) {
    GetTrace().TraceInfo("AnalyseSystemInfoMsg: Invalid/Missing Entries for IF/SYS_INFO last=%u, next %u\n",
                         lastBlock_, number);
    return false;
  }
  lastBlock_ = number;
  if (blockCount_ != 0 && blockCount_ != count) {
    GetTrace().TraceInfo("AnalyseSystemInfoMsg: Invalid TotalEntryBlocks for IF/SYS_INFO %u (prio %u)\n", count,
                         blockCount_);
    return false;
  }
  blockCount_ = count;
  if (number > count) {
    GetTrace().TraceInfo("AnalyseSystemInfoMsg: Invalid EntryBlocks for IF/SYS_INFO Current No %u Expected Max %u)\n",
                         number, count);
    return false;
  }
  return true;
}

int RecordedInfo::AnalyseSystemInfoMsg(const char* text, uint32_t length, uint32_t& entryStart,
                                       uint32_t& entryLength) {
  if (!seriesStarted_) {
    blockCount_ = 0;
    lastBlock_ = 0;
    blockKind_ = 0;
    seriesStarted_ = true;
  }
  // Each call resumes at scan_ and returns at the next entry line. For "SYS_INFO\nVersion 2\n1 of
  // 1\nkey value\n" the header lines start at 0, 9 and 19; the first call returns start 26 and
  // length 9 and leaves scan_ at 36, and the second returns kEnd.
  while (text != nullptr && scan_ < length) {
    const void* nl = std::memchr(text + scan_, '\n', length - scan_);
    if (nl == nullptr) return kEnd;  // a last line without its line end is not read
    const uint32_t start = scan_;
    const uint32_t lineLength = static_cast<uint32_t>(static_cast<const char*>(nl) - text) - start;
    scan_ = start + lineLength + 1;
    const char* line = text + start;
    // The first three lines must be magic, version and numbering in this order. `continue` goes on
    // to the next line of the text, while `break` only leaves the switch and treats the line as
    // content.
    switch (line_++) {
      case 0:
        if (!CheckMagic(line, lineLength)) return kBadMagic;
        continue;
      case 1:
        // A prefix test, so text after the 2 is accepted as well.
        if (!BeginsWith(std::string_view(line, lineLength), "Version 2")) {
          GetTrace().TraceInfo("AnalyseDebugMsg: Unsupported/Invalid Version for IF/SYS_INFO '%.*s'\n",
                               static_cast<int>(lineLength), line);
          return kBadVersion;
        }
        continue;
      case 2:
        if (!CheckNumbering(line, lineLength)) return kBadNumbering;
        numberingValid_ = true;
        continue;
      default:
        break;
    }
    if (lineLength > 0 && line[0] == '#') {
      if (BeginsWith(std::string_view(line, lineLength), "#---")) currentInterface_.Clear();
      continue;  // "#---" opens the next interface; other "#" lines are comments
    }
    entryStart = start;
    entryLength = lineLength;
    return kEntry;
  }
  return kEnd;
}

bool RecordedInfo::StoreInfoEntry(const char* entry, uint32_t length) {
  const std::string_view line(entry, length);
  // Only the first blank separates: "name CAN 1" gives key "name" and value "CAN 1". A line
  // without a blank is all key with an empty value.
  const size_t blank = line.find(' ');
  const std::string_view key = line.substr(0, blank);
  const bool hasValue = blank != std::string_view::npos;
  const std::string_view value = hasValue ? line.substr(blank + 1) : std::string_view();

  // In interface blocks "name" and "id" are not stored as properties; they fill the descriptor
  // under which the following lines are stored, so they have to come before those lines.
  if (blockKind_ == 2 && key == "name") {
    if (value.empty()) {
      GetTrace().TraceError("StoreInfoEntry: Error no/empty Interface-Name");
      currentInterface_.SetName("*Undefined*");
    } else {
      currentInterface_.SetName(std::string(value));
    }
    return true;
  }
  if (blockKind_ == 2 && key == "id") {
    if (value.empty()) {
      GetTrace().TraceError("StoreInfoEntry: Error no/empty Interface-Id");
      return false;
    }
    // strtoull needs a terminating zero, which the view lacks, hence the copy. errno is cleared
    // because strtoull leaves it alone on success, and an old ERANGE would look like a failure.
    const std::string number(value);
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the prefix: "16" and "0x10" both give 16, "010" gives 8. Text after the
    // digits is ignored.
    const unsigned long long parsed = std::strtoull(number.c_str(), &end, 0);
    if (end == number.c_str() || errno == ERANGE) {
      const int err = errno != 0 ? errno : EINVAL;
      GetTrace().TraceError("StoreInfoEntry: Error %s converting '%.*s' to int32\n", std::strerror(err),
                            Len(value), value.data());
      return false;
    }
    TypeId id = static_cast<TypeId>(parsed);
    (void)intern::AddGenerationByte(id, host_.LoggerConnectionType());  // refused: reported, id kept
    currentInterface_.SetId(id);
    return true;
  }

  LoggerProperty property;
  property.SetName(std::string(key));
  // Values stay strings, numbers included; nothing here converts them.
  UniValue text;
  text.SetString(std::string(value));
  property.SetValue(text);
  property.SetDestination(host_.LoggerConnectionType());

  bool stored = false;
  if (blockKind_ == 2) {
    stored = StoreInterfaceProp(published_, currentInterface_, property);
  } else if (blockKind_ == 1) {
    stored = StoreSystemProp(published_, property);
  } else {
    GetTrace().TraceError(
        "Error StoreInfoEntry Adding 0x%02X '%.*s'='%.*s' to DataProperties. Unknown BlockType %d\n",
        currentInterface_.GetTypeId(), Len(key), key.data(), Len(value), value.data(), static_cast<int>(blockKind_));
  }
  if (!stored) {
    GetTrace().TraceError("Error Adding 0x%02X '%.*s'='%.*s' to DataProperties\n", currentInterface_.GetTypeId(),
                          Len(key), key.data(), Len(value), value.data());
  }
  return stored;
}

// --- Generation 2: recorded configuration ------------------------------------------------

void RecordedInfo::OnSignalEvent(const CLoggerMessage& msg) {
  const Msg::MediaConfigReader reader(msg);
  OnSignalEvent(msg, reader.GetDataProperties());
}

void RecordedInfo::OnSignalEvent(const CLoggerMessage& msg, const DataProperties& decoded) {
  ForEachDecoded(decoded, [&](const LoggerProperty& p, const LgInterface&) {
    const uint32_t f = p.GetFlags();
    // The signal bit alone is not enough: a definition also marked as system or interface property
    // is traced and left out. The message itself is filed below in either case.
    const bool signal = (f & LoggerProperty::kSignalDefinition) != 0 &&
                        (f & (LoggerProperty::kSystemProperty | LoggerProperty::kInterfaceProperty)) == 0;
    const bool stored =
        signal && (collected_.HasSignal(p.GetName()) ? collected_.UpdateSignal(p) : collected_.AddSignal(p));
    if (!stored) {
      GetTrace().TraceError("Error Adding Signal '%s'='%s' to DataProperties\n", p.GetName().c_str(),
                            ValueText(p).c_str());
    }
  });
  collected_.AddMessage(DataProperties::MessageList::Signals, msg);
}

void RecordedInfo::OnLoggerPropEvent(const CLoggerMessage& msg) {
  const Msg::MediaConfigReader reader(msg);
  OnLoggerPropEvent(msg, reader.GetDataProperties());
}

void RecordedInfo::OnLoggerPropEvent(const CLoggerMessage& msg, const DataProperties& decoded) {
  ForEachDecoded(decoded, [&](const LoggerProperty& p, const LgInterface&) {
    const uint32_t f = p.GetFlags();
    // Stricter than for signals, as the signal bit must be clear too, so no property can pass both
    // tests.
    const bool loggerProp = (f & LoggerProperty::kLoggerProperty) != 0 &&
                            (f & (LoggerProperty::kSystemProperty | LoggerProperty::kInterfaceProperty |
                                  LoggerProperty::kSignalDefinition)) == 0;
    const bool stored = loggerProp && (collected_.HasLoggerProp(p.GetName()) ? collected_.UpdateLoggerProp(p)
                                                                            : collected_.AddLoggerProp(p));
    if (!stored) {
      GetTrace().TraceError("Error Adding LoggerProp '%s'='%s' to DataProperties\n", p.GetName().c_str(),
                            ValueText(p).c_str());
    }
  });
  collected_.AddMessage(DataProperties::MessageList::LoggerProps, msg);
}

void RecordedInfo::OnDataPropertiesEvent(const CLoggerMessage& msg) {
  const Msg::MediaConfigReader reader(msg);
  OnDataPropertiesEvent(msg, reader.GetDataProperties());
}

void RecordedInfo::OnDataPropertiesEvent(const CLoggerMessage& msg, const DataProperties& decoded) {
  bool systemSeen = false;
  bool eventSeen = false;
  ForEachDecoded(decoded, [&](const LoggerProperty& p, const LgInterface& itf) {
    bool stored = false;
    if (IsInterfaceProperty(p)) {
      stored = StoreInterfaceProp(collected_, itf, p);
      const TypeId id = itf.GetTypeId();
      // If the system part came first, only a message with a property of Event instance 1
      // completes the configuration; other interface messages are just collected. The id is tested
      // for 0 first because properties outside the groups come with an empty descriptor.
      if (id != 0 && intern::GetInterfaceType(id) == InterfaceType::Event && intern::GetInstId(id) == 1) {
        eventSeen = true;
      }
    } else {
      stored = StoreSystemProp(collected_, p);
      systemSeen = true;
    }
    if (!stored) {
      GetTrace().TraceError("Error Adding 0x%02X '%s'='%s' to DataProperties\n", itf.GetTypeId(),
                            p.GetName().c_str(), ValueText(p).c_str());
    }
  });

  // The configuration is complete when the system part and the interface
  // part have both arrived, whichever came first.
  const bool complete =
      (systemSeen && !collected_.GetMessages(DataProperties::MessageList::InterfaceProps).empty()) ||
      (eventSeen && !collected_.GetMessages(DataProperties::MessageList::SystemProps).empty());
  // Filed after `complete` was worked out, so that test sees only the lists left by earlier
  // messages. A message with at least one system property goes to the system list, even if it
  // carries interface properties as well.
  collected_.AddMessage(
      systemSeen ? DataProperties::MessageList::SystemProps : DataProperties::MessageList::InterfaceProps, msg);
  if (!complete) return;

  valid_.store(true, std::memory_order_release);
  Msg::EventWriter writer(host_.LoggerConnectionType());
  CLoggerMessage event;
  const bool written = writer.SetDataPropertiesAvailable(true) && writer.Write(event);
  if (written) {
    event.TimeStamp = msg.TimeStamp;
    event.Flags = 0;
    event.RawPosition = CLoggerMessage::kGeneratedPosition;
    collected_.AddMessage(DataProperties::MessageList::InterfaceProps, event);
  } else {
    GetTrace().TraceError("Error writing DataProperties Availbale Event \n");
  }
  // A differing count is only reported; the collected set replaces the published one all the same.
  if (published_.Count() != 0 && published_.Count() != collected_.Count()) {
    GetTrace().TraceWarning("Warning not identical dataProperties (expect:%d get:%d)\n",
                            static_cast<int>(published_.Count()), static_cast<int>(collected_.Count()));
  }
  (void)published_.CopyFrom(collected_);  // refused adds have been reported by DataProperties
  (void)collected_.Clear();
  // Delivered after the copy, so a filter that looks at the published set on this event finds the
  // new one. If the event could not be written, the configuration is still published and the host
  // still told.
  if (written && host_.ForwardGenerated()) (void)host_.DeliverGenerated(event);
  host_.ConfigurationPublished(published_);
}

void RecordedInfo::OnDataPropertiesUpdatedEvent(const CLoggerMessage& msg) {
  const Msg::MediaConfigReader reader(msg);
  OnDataPropertiesUpdatedEvent(msg, reader.GetDataProperties());
}

void RecordedInfo::OnDataPropertiesUpdatedEvent(const CLoggerMessage& msg, const DataProperties& decoded) {
  bool systemSeen = false;
  std::string names;
  ForEachDecoded(decoded, [&](const LoggerProperty& p, const LgInterface& itf) {
    bool stored = false;
    if (IsInterfaceProperty(p)) {
      // Updates bypass collected_ and take effect at once, property by property; valid_ is not
      // touched.
      stored = StoreInterfaceProp(published_, itf, p);
    } else {
      stored = StoreSystemProp(published_, p);
      systemSeen = true;
    }
    if (stored) {
      names += '|';
      names += p.GetName();
    } else {
      GetTrace().TraceError("Error Adding 0x%02X '%s'='%s' to DataProperties\n", itf.GetTypeId(),
                            p.GetName().c_str(), ValueText(p).c_str());
    }
  });
  // Closes the list so that each name stands between two bars: storing a and b gives "|a|b|", and
  // storing nothing gives "|". Refused properties are not named.
  names += '|';
  published_.AddMessage(
      systemSeen ? DataProperties::MessageList::SystemProps : DataProperties::MessageList::InterfaceProps, msg);

  Msg::EventWriter writer(host_.LoggerConnectionType());
  CLoggerMessage event;
  const bool written = writer.SetDataPropertiesUpdated(msg.Id & intern::kNumberMask, names) && writer.Write(event);
  // The new values and the filed message stay in published_; only the notification is lost.
  if (!written) {
    GetTrace().TraceError("Error writing DataProperties updated Event \n");
    return;
  }
  event.TimeStamp = msg.TimeStamp;
  event.Flags = 0;
  event.RawPosition = CLoggerMessage::kGeneratedPosition;
  published_.AddMessage(DataProperties::MessageList::InterfaceProps, event);
  if (host_.ForwardGenerated()) (void)host_.DeliverGenerated(event);
}

}  // namespace qlv::recv
