#include <cinttypes>
#include <cstring>
#include <string>

#include "Reassembly.h"
#include "qlv/CameraReader.h"
#include "qlv/DLTReader.h"
#include "qlv/DbgWriter.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/Trace.h"

namespace qlv::recv {

using logger::connection::ConnectionType;

namespace {

constexpr int32_t kLevel = 20;
constexpr uint32_t kGroup = 0x4000;

struct KindTraits {
  const char* name;      // the kind in trace lines
  uint32_t bufferSize;   // fixed buffer size; 0: the DLT length of fragment 1
  const char* sizeName;  // name in the size-check line; null: no size check
};

constexpr KindTraits kTraits[4] = {
    {"DLT", 0, "DLTMsgSize"},
    {"Camera", FragmentReassembly::kCameraBufferSize, nullptr},
    {"XCP", FragmentReassembly::kXcpBufferSize, "XCPMsgSize"},
    {"System(T2)", FragmentReassembly::kSystemBufferSize, "SysT2MsgSize"},
};

const KindTraits& Traits(FragmentKind kind) { return kTraits[static_cast<int>(kind)]; }

// XCP and system fragments are valid with more than 4 payload bytes. Their
// library readers decide the same on a private copy of the message; this
// view decides it on the message itself, so a fragment is not duplicated
// once more on its way into the set's buffer.
class FragmentLengthReader final : public Msg::MsgReaderBase {
 public:
  explicit FragmentLengthReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  bool IsValid() const override { return msg_.PayloadLen > 4; }
};

}  // namespace

// What the reassembly needs of one fragment, read through the reader of its
// kind while the fragment is at hand.
struct FragmentReassembly::FragmentView {
  bool valid = false;
  uint32_t number = 0;       // 0 for a fragment without a well-formed header
  uint32_t count = 0;
  uint64_t firstTimeStamp = 0;
  const uint8_t* data = nullptr;  // the bytes behind the fragment header
  uint32_t length = 0;
  int32_t dltLength = -1;    // DLT only: the joined message's length, from fragment 1

  static FragmentView Of(FragmentKind kind, const CLoggerMessage& msg) {
    switch (kind) {
      case FragmentKind::DLT: {
        Msg::DLTFragmentReader reader(msg);
        FragmentView view = Read(reader);
        if (view.valid) view.dltLength = reader.GetDltLength();
        return view;
      }
      case FragmentKind::Camera: {
        Msg::CameraFragmentReader reader(msg);
        return Read(reader);
      }
      case FragmentKind::XCP:
      case FragmentKind::System:
        break;
    }
    FragmentLengthReader reader(msg);
    return Read(reader);
  }

 private:
  static FragmentView Read(const Msg::MsgReaderBase& reader) {
    FragmentView view;
    view.valid = reader.IsValid();
    if (!view.valid) return view;
    view.number = reader.GetFragmentNumber();
    view.count = reader.GetFragmentCount();
    view.firstTimeStamp = reader.GetFirstFragmentTimeStamp();
    view.data = reader.GetPayload();
    view.length = view.data != nullptr ? reader.GetPayloadLength() : 0;
    return view;
  }
};

void FragmentReassembly::FragmentEntry::Reset() {
  message.Clear();
  lastNumber = 0;
  collected = 0;
  bufferLen = 0;
}

FragmentReassembly::FragmentReassembly(IMessageSink& sink) : sink_(sink) {}

bool FragmentReassembly::IsPending(FragmentKind kind, uint32_t instance) const {
  if (instance == 0 || instance > kMaxInstance) return false;
  return tables_[static_cast<int>(kind)][instance].Pending();
}

void FragmentReassembly::DropPending(FragmentKind kind, uint32_t instance, const char* when) {
  if (instance == 0 || instance > kMaxInstance) return;
  FragmentEntry& entry = tables_[static_cast<int>(kind)][instance];
  if (!entry.Pending()) return;
  GetTrace().TraceInfo("Pending %s-Fragment #%" PRIu64 " ts:%" PRIu64 " at %s discared", Traits(kind).name,
                       entry.message.RawPosition, entry.message.TimeStamp, when != nullptr ? when : "");
  entry.Reset();
}

int32_t FragmentReassembly::Collect(FragmentKind kind, CLoggerMessage& msg, ConnectionType type) {
  return Collect(kind, Msg::intern::GetInstId(msg.Id), msg, type);
}

int32_t FragmentReassembly::Collect(FragmentKind kind, uint32_t instance, CLoggerMessage& msg, ConnectionType type) {
  // Generation-1 loggers write their system records whole; they are the
  // receiver's own business and reach no filter.
  if (kind == FragmentKind::System && type == ConnectionType::Generation_1) return 0;

  const char* name = Traits(kind).name;
  if (instance == 0 || instance > kMaxInstance) {
    // No table entry to join into. The data still reaches the filters; a
    // fragment is marked like any other fragment that could not be placed.
    GetTrace().TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " : Instance %" PRIu32 " out of range, handed on unjoined",
                         name, msg.RawPosition, msg.TimeStamp, instance);
    if ((msg.Flags & CLoggerMessage::kFlagFragment) != 0) msg.Flags |= CLoggerMessage::kFlagCorrupted;
    return sink_.Deliver(msg);
  }

  FragmentEntry& entry = tables_[static_cast<int>(kind)][instance];
  if ((msg.Flags & CLoggerMessage::kFlagFragment) == 0) {
    if (entry.Pending()) {
      GetTrace().TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64
                           " : Incomplete pending Fragment discarded (TS:%" PRIu64 " Parts %" PRIu32
                           ", Collected %" PRIu32 " from %" PRIu32 " Bytes)",
                           name, msg.RawPosition, msg.TimeStamp, entry.message.TimeStamp, entry.lastNumber,
                           entry.collected, entry.bufferLen);
      entry.Reset();
    }
    return sink_.Deliver(msg);
  }
  return CollectFragment(kind, entry, msg, type);
}

int32_t FragmentReassembly::CollectFragment(FragmentKind kind, FragmentEntry& entry, CLoggerMessage& msg,
                                            ConnectionType type) {
  const KindTraits& traits = Traits(kind);
  const char* name = traits.name;
  CXTrace& trace = GetTrace();
  const bool levelOn = CXTrace::LevelEnabled(kLevel, kGroup);

  const FragmentView view = FragmentView::Of(kind, msg);
  if (!view.valid) {
    trace.TraceInfo("%s-Fragment Msg#%" PRIu64 " ts:%" PRIu64 " is not valid", name, msg.RawPosition, msg.TimeStamp);
    msg.Flags |= CLoggerMessage::kFlagCorrupted;
    return sink_.Deliver(msg);
  }

  // A first fragment while a set is pending means the rest of that set was
  // lost: give it up and start over, or every later set of this instance
  // would be refused as out of order until a plain message came by.
  if (view.number == 1 && entry.Pending()) {
    trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64
                    " : Incomplete pending Fragment discarded (TS:%" PRIu64 " Parts %" PRIu32 ", Collected %" PRIu32
                    " from %" PRIu32 " Bytes)",
                    name, msg.RawPosition, msg.TimeStamp, entry.message.TimeStamp, entry.lastNumber,
                    entry.collected, entry.bufferLen);
    entry.Reset();
  }

  const uint32_t expected = entry.lastNumber + 1;
  if (view.number != expected) {
    trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " != got Fragment #%" PRIu32 " expected %" PRIu32, name,
                    msg.RawPosition, msg.TimeStamp, view.number, expected);
    msg.Flags |= CLoggerMessage::kFlagCorrupted;
    return sink_.Deliver(msg);
  }
  if (levelOn) {
    trace.TraceLevel(kLevel, kGroup, "%s-Msg#%" PRIu64 " ts:%" PRIu64 " got Fragment #%" PRIu32 "(%" PRIu32 ")/%" PRIu32,
                     name, msg.RawPosition, msg.TimeStamp, view.number, expected, view.count);
  }

  if (view.number == 1) {
    entry.Reset();
    if (view.firstTimeStamp != msg.TimeStamp) {
      trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " != First Fragment references ts:%" PRIu64, name,
                      msg.RawPosition, msg.TimeStamp, view.firstTimeStamp);
      return SkipFragment(entry, msg, view, type);
    }
    uint32_t bufferLen = traits.bufferSize;
    if (kind == FragmentKind::DLT) {
      if (view.dltLength < 0) {
        trace.TraceInfo("DLT-Msg#%" PRIu64 " ts:%" PRIu64 " != First Fragment invalid size %" PRId32,
                        msg.RawPosition, msg.TimeStamp, view.dltLength);
        return SkipFragment(entry, msg, view, type);
      }
      bufferLen = static_cast<uint32_t>(view.dltLength);
    }
    if (levelOn && kind != FragmentKind::Camera) {
      const uint32_t total = kind == FragmentKind::DLT ? bufferLen : view.length;
      trace.TraceLevel(kLevel, kGroup, "%s-Msg#%" PRIu64 " ts:%" PRIu64 "/%" PRIu64 "  TotalLen=%" PRIu32, name,
                       msg.RawPosition, msg.TimeStamp, view.firstTimeStamp, total);
    }
    // The one allocation of the set; the joined message is handed on in it.
    entry.message.SetPayloadSize(bufferLen, true);
    entry.bufferLen = bufferLen;
    entry.message.TimeStamp = view.firstTimeStamp;
    entry.message.RawPosition = msg.RawPosition;
    entry.message.Id = msg.Id;
  } else if (view.firstTimeStamp != entry.message.TimeStamp) {
    trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " != last Fragment %" PRIu64 " #[0..%" PRIu32 "]", name,
                    msg.RawPosition, msg.TimeStamp, entry.message.TimeStamp, entry.lastNumber);
    return SkipFragment(entry, msg, view, type);
  }

  bool spaceError = false;
  if (entry.collected >= entry.bufferLen) {
    trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " : Invalid internal PayloadSize", name, msg.RawPosition,
                    msg.TimeStamp);
    entry.Reset();
    spaceError = true;
  }
  if (view.length > entry.bufferLen - entry.collected) {
    trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " : Invalid internal Space free", name, msg.RawPosition,
                    msg.TimeStamp);
    entry.Reset();
    spaceError = true;
  }
  if (spaceError) return SkipFragment(entry, msg, view, type);

  if (levelOn) {
    trace.TraceLevel(kLevel, kGroup, "%s-Msg#%" PRIu64 " ts:%" PRIu64 " Add %" PRIu32 " Byte at Off %" PRIu32, name,
                     msg.RawPosition, msg.TimeStamp, view.length, entry.collected);
  }
  if (view.length > 0) std::memcpy(entry.message.Payload + entry.collected, view.data, view.length);
  entry.collected += view.length;
  entry.lastNumber = view.number;
  entry.message.Flags |= msg.Flags;

  if (view.number != view.count) return 0;

  if (traits.sizeName != nullptr) {
    const uint32_t predicted = kind == FragmentKind::DLT ? entry.bufferLen : traits.bufferSize;
    if (entry.collected != predicted) {
      trace.TraceInfo("%s-Msg#%" PRIu64 " ts:%" PRIu64 " : Invalid Calculation of %s (Collected %" PRIu32
                      " Bytes, predict %" PRIu32,
                      name, msg.RawPosition, msg.TimeStamp, traits.sizeName, entry.collected, predicted);
    }
  }
  // The joined message is as long as what was collected, for DLT too: a set
  // that fell short of its announced length must not carry the buffer's
  // unwritten tail. The buffer itself stays in place (no copy).
  if (entry.collected == 0) {
    entry.message.SetPayloadSize(0, true);  // no bytes: no payload pointer either
  } else if (entry.collected < entry.message.PayloadLen) {
    entry.message.SetPayloadSize(entry.collected, false);  // shortens only
  }
  entry.message.Flags &= ~CLoggerMessage::kFlagFragment;
  const int32_t result = sink_.Deliver(entry.message);
  entry.Reset();
  return result;
}

int32_t FragmentReassembly::SkipFragment(FragmentEntry& entry, CLoggerMessage& msg, const FragmentView& view,
                                         ConnectionType type) {
  // A connection type without id numbering (not set, or unknown) gives the
  // notice no id; the fragment itself still goes on.
  const bool numbered = type == ConnectionType::Generation_1 || type == ConnectionType::Generation_2 ||
                        type == ConnectionType::Quintbox || type == ConnectionType::USBStorage;
  Msg::DbgWriter writer;
  writer.SetConnectionType(type);
  writer.SetText("Skipped Fragment " + std::to_string(view.number) + "/" + std::to_string(view.count));
  CLoggerMessage notice;
  if (numbered && writer.Write(notice)) {
    notice.TimeStamp = msg.TimeStamp;
    notice.Flags = 0;
    notice.RawPosition = CLoggerMessage::kGeneratedPosition;
    sink_.Deliver(notice);
  }
  entry.Reset();
  const int32_t result = sink_.Deliver(msg);
  return result;
}

}  // namespace qlv::recv
