// Every message reader over one fuzzed message, whatever its kind: a reader
// applied to a message of another kind must stay as safe as one applied to
// its own. Every getter is called; every pointer a reader hands out must lie,
// with the length beside it, inside the payload (or inside the reader, for
// the readers that keep a normalised copy).
//
// Input: u32 message id (little-endian), u8 flags, u8 options, then the
// payload. The payload is a heap block of exactly its length, so the
// address sanitizer sees a read one byte past it. Options: bit 0 sets an
// outer VLAN tag id for the Ethernet readers, bit 1 leaves the CCP/XCP
// readers without signal definitions, bit 2 switches the MOST25 CRC
// re-check on.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "qlv/AnalogReader.h"
#include "qlv/ButtonReader.h"
#include "qlv/CameraReader.h"
#include "qlv/CanReader.h"
#include "qlv/ClientException.h"
#include "qlv/ConfigDB.h"
#include "qlv/CustomReader.h"
#include "qlv/DLTReader.h"
#include "qlv/DataProperties.h"
#include "qlv/DbgReader.h"
#include "qlv/DiagnoseCCPEventReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/DiagnoseUDSReader.h"
#include "qlv/DiagnoseXCPEventReader.h"
#include "qlv/DiagnoseXCPReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/EventReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/GPSBaseReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MediaConfigReader.h"
#include "qlv/MostAsync150DataReader.h"
#include "qlv/MostAsync150EthernetReader.h"
#include "qlv/MostAsync25Reader.h"
#include "qlv/MostCtrl150Reader.h"
#include "qlv/MostCtrl25Reader.h"
#include "qlv/MostEvent150Reader.h"
#include "qlv/MostEvent25Reader.h"
#include "qlv/PSI5Reader.h"
#include "qlv/QuorvinReader.h"
#include "qlv/RS232Reader.h"
#include "qlv/RawSocketReader.h"
#include "qlv/TQLogReader.h"
#include "qlv/XCPFragmentReader.h"

namespace qlv::Msg {
namespace {

// Keeps the optimiser from dropping a getter whose answer nobody uses.
template <typename T>
void Use(const T& value) {
  // The empty assembly takes the address of value as an input and claims to touch memory, so the
  // compiler must finish computing the value and store it, though no instruction is emitted.
  asm volatile("" : : "r"(&value) : "memory");
}

// Reads every byte of [p, p + length): the address sanitizer checks them.
void Touch(const uint8_t* p, uint64_t length) {
  // The sum exists only to make the loop's reads count: without handing it to Use, the compiler
  // could drop the loop and no byte would be read. A length of 0 reads nothing.
  uint8_t sum = 0;
  for (uint64_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  Use(sum);
}

// A null pointer passes whatever length comes with it; callers that want null to mean length 0
// check that themselves, as Can and Event do.
void Inside(const CLoggerMessage& msg, const uint8_t* p, uint64_t length) {
  if (p == nullptr) return;
  FUZZ_CHECK(msg.Payload != nullptr);
  // Must come before the subtraction below: a pointer in front of the payload would give a
  // negative difference, which turns into a huge number when cast to unsigned.
  FUZZ_CHECK(p >= msg.Payload);
  // Offset plus length may reach the end but not pass it. With a payload of 8 bytes, offset 6 and
  // length 2 give 8 and pass, while length 3 gives 9 and fails. The 64-bit sum keeps a large
  // 32-bit length from wrapping.
  FUZZ_CHECK(static_cast<uint64_t>(p - msg.Payload) + length <= msg.PayloadLen);
  Touch(p, length);
}

// Inside the payload, or inside the reader object `self` of `size` bytes.
void InsideOr(const CLoggerMessage& msg, const void* self, size_t size, const uint8_t* p, uint64_t length) {
  const auto* s = static_cast<const uint8_t*>(self);
  // The start of p decides which block it is measured against. A pointer exactly at the end of the
  // object does not count as inside it and goes on to the payload check.
  if (p != nullptr && p >= s && p < s + size) {
    FUZZ_CHECK(static_cast<uint64_t>(p - s) + length <= size);
    Touch(p, length);
    return;
  }
  Inside(msg, p, length);
}

// The base operations every reader has.
void Base(const CLoggerMessage& msg, const MsgReaderBase& r) {
  Use(r.IsValid());
  Use(r.HasFragmentHeader());
  Inside(msg, r.GetPayload(), r.GetPayloadLength());
  Use(r.GetFragmentNumber());
  Use(r.GetFragmentCount());
  Use(r.GetFirstFragmentTimeStamp());
}

void Value(MostValue v) {
  Use(v.Raw());
  Use(v.LowByte());
  Use(v.HighByte());
}

void Can(const CLoggerMessage& msg) {
  CanReader r(msg);
  Base(msg, r);
  Use(r.HasMsgFlagBit2());
  Use(r.HasMsgFlagBit3());
  Use(r.HasMsgFlagBit4());
  Use(r.HasError());
  Use(r.IsCrcError());
  Use(r.IsFormError());
  Use(r.IsOtherError());
  Use(r.IsStuffError());
  Use(r.IsBitError());
  Use(r.IsRemoteFrame());
  Use(r.IsEsi());
  Use(r.IsOverloadFrame());
  Use(r.IsExtendedId());
  Use(r.IsAcknowledged());
  Use(r.IsTx());
  Use(r.IsFdFormat());
  Use(r.IsBrs());
  Use(r.IsEdl());
  Use(r.HasCrc());
  Use(r.GetCrc());
  Use(r.GetId());
  Use(r.GetRawId());
  Use(r.GetDataAsUInt64());
  Inside(msg, r.GetData(), r.GetDataLength());
  // Inside accepts null with any length, so this adds the missing rule: without data, the length
  // must be 0.
  if (r.GetData() == nullptr) FUZZ_CHECK(r.GetDataLength() == 0);
}

void Lin(const CLoggerMessage& msg) {
  LinEventReader e(msg);
  Base(msg, e);
  Use(e.GetEventKind());
  LinReader r(msg);
  Base(msg, r);
  // A message of no known LIN format has no implementation: its getters
  // throw the client exception by design.
  try {
    // The first getter that throws ends the sequence, so the getters below it run only for a
    // message whose format has an implementation.
    Use(r.GetFormat());
    Use(r.IsShortFrameError());
    Use(r.IsSendError());
    Use(r.IsTransmitError());
    Use(r.IsFramingError());
    Use(r.IsParityError());
    Use(r.IsChecksumError());
    Use(r.IsQueueOverrun());
    Use(r.HasFlagBit4());
    Use(r.HasFlagBit5());
    Use(r.HasError());
    Use(r.GetChecksumModel());
    Use(r.GetId());
    Use(r.GetParity());
    Use(r.GetChecksum());
    Inside(msg, r.GetData(), r.GetDataLength());
  } catch (const CClientException&) {
    // The exception is accepted only from a reader that calls itself invalid; a valid one that
    // throws fails the check.
    FUZZ_CHECK(!r.IsValid());
  }
}

void FlexRay(const CLoggerMessage& msg) {
  FlexRayReader r(msg);
  Base(msg, r);
  Use(r.IsStatusFrame());
  Use(r.IsPayloadPreamble());
  Use(r.IsNullFrameIndicator());
  Use(r.IsSyncFrame());
  Use(r.IsStartupFrame());
  Use(r.GetFrameId());
  Use(r.GetHeaderCrc());
  Use(r.GetCycle());
  Use(r.GetPayloadLengthCoded());
  Use(r.GetFrameCrc());
  Use(r.GetStatusKind());
  Inside(msg, r.GetFramePayload(), r.GetFramePayloadLength());
  FlexRayEventReader e(msg);
  Base(msg, e);
  Use(e.GetStatusKind());
  Use(e.GetStatusCode());
}

void Ethernet(const CLoggerMessage& msg, bool outerTag) {
  // Without the outer tag option the readers run with the default configuration.
  EthVlanConfig config;
  if (outerTag) {
    config.outerTpid = 0x88A8;
    config.outerVid[0] = 1;
  }
  // The protocol readers below are stacked: ARP and IPv4 are built from this frame reader, UDP and
  // TCP from the IPv4 reader. That fixes the order of construction in this function.
  EthMacFrameReader mac(msg, config);
  Base(msg, mac);
  Use(mac.GetLinkType());
  Use(mac.GetVlanTagBytes());
  Use(mac.GetVlanTagCount());
  // The bare 0 is passed next to the named selectors, and the loop asks for tags whether or not
  // the frame has them.
  for (int selector : {EthMacFrameReader::kOuterTag, EthMacFrameReader::kSingleTag, EthMacFrameReader::kInnerTag, 0}) {
    Use(mac.GetVlanTpid(selector));
    Use(mac.GetVlanTci(selector));
  }
  // Both calls fill the same six bytes, so Use sees the result of the second. As a stack array it
  // lets the address sanitizer catch a write past the sixth byte.
  uint8_t address[6] = {};
  mac.GetSourceMac(address);
  mac.GetDestinationMac(address);
  Use(address);
  // Every reader on top of the frame, whatever its ether type says: each
  // must check for itself. The ARP, UDP and TCP readers refuse a frame of
  // another type or protocol with the client exception, by design.
  try {
    EthARPReader arp(mac);
    Base(msg, arp);
    Inside(msg, arp.GetArpData(), arp.GetAreaLength());
  } catch (const CClientException&) {
    // The check works one way: an exception on ether type 0x0806 (ARP) is a failure, even for a
    // truncated frame, while a reader that accepts another type without throwing passes.
    FUZZ_CHECK(mac.GetEtherType() != 0x0806);
  }
  // Built outside any try block: an exception of this reader would leave the fuzz target and end
  // the run as a crash, unlike the refusals of ARP, UDP and TCP.
  EthIPV4Reader ip(mac);
  Base(msg, ip);
  Use(ip.GetHeaderLength());
  Inside(msg, ip.GetHeader(), ip.GetAreaLength());
  Inside(msg, ip.GetPayload(), ip.GetPayloadLength());
  try {
    EthIPV4UDPReader udp(ip);
    Base(msg, udp);
    Inside(msg, udp.GetIpv4Payload(), udp.GetIpv4PayloadLength());
  } catch (const CClientException&) {
    // Protocol 17 is UDP, so the refusal is legitimate only for a different protocol number.
    FUZZ_CHECK(ip.GetProtocol() != 17);
  }
  try {
    EthIPV4TCPReader tcp(ip);
    Base(msg, tcp);
    Inside(msg, tcp.GetIpv4Payload(), tcp.GetIpv4PayloadLength());
  } catch (const CClientException&) {
    // The same rule for TCP, protocol 6.
    FUZZ_CHECK(ip.GetProtocol() != 6);
  }
  EthMediaReader media(msg);
  Base(msg, media);
  // A text cut out of the payload cannot be longer than the payload itself; a longer one shows a
  // wrong length or a read beyond the end.
  for (const auto& entry : media.GetEntries()) FUZZ_CHECK(entry.text.size() <= msg.PayloadLen);
}

void Event(const CLoggerMessage& msg) {
  EventReader r(msg);
  Base(msg, r);
  Use(r.GetEventCode());
  Use(r.GetInterfaceHandle());
  Use(r.GetEventValue());
  Use(r.GetEventValue2());
  // A start value other than 0 shows whether GetData writes the length: if it returns null and
  // leaves 0xDEAD in place, the last check of this function fails.
  uint32_t length = 0xDEAD;
  const uint8_t* data = r.GetData(length);
  Inside(msg, data, length);
  if (data == nullptr) FUZZ_CHECK(length == 0);
}

void Camera(const CLoggerMessage& msg) {
  Base(msg, CameraReader(msg));
  Base(msg, CameraFragmentReader(msg));
  CameraEventReader e(msg);
  Base(msg, e);
  FUZZ_CHECK(e.GetRecord().text.size() <= msg.PayloadLen);
}

void Texts(const CLoggerMessage& msg) {
  Base(msg, ButtonReader(msg));
  Base(msg, CustomReader(msg));
  Base(msg, RS232Reader(msg));
  Base(msg, RawSocketReader(msg));
  DbgReader d(msg);
  Base(msg, d);
  Use(d.GetType());
  Base(msg, DbgFragmentReader(msg));
  Base(msg, XCPFragmentReader(msg));
}

// r is only a base reference, so self and size must describe the concrete reader object. The size
// of the base would leave out members of the derived class, and a pointer into a copy held there
// would be rejected.
void MostCtrl(const CLoggerMessage& msg, const MostCtrlBaseReader& r, const void* self, size_t size) {
  Base(msg, r);
  Use(r.HasMsgFlagBit2());
  Use(r.HasMsgFlagBit5());
  // Each getter in the list runs before the first Value call, because the list is built completely
  // before the loop starts.
  for (MostValue v : {r.GetHeaderWord(), r.GetSourceAddress(), r.GetTargetAddress(), r.GetRType(), r.GetCrc(),
                      r.GetComputedCrc(), r.GetAckNack(), r.GetFBlockId(), r.GetInstId(), r.GetFktId(),
                      r.GetOpType(), r.GetTelId(), r.GetPriority(), r.GetPIndex(), r.GetExtByte34(),
                      r.GetExtField35()})
    Value(v);
  Use(r.GetExtByte33());
  Use(r.GetExtFlag35());
  InsideOr(msg, self, size, r.GetRawData(), r.GetRawDataLength());
  InsideOr(msg, self, size, r.GetTelData(), r.GetTelLen());
}

void MostEvent(const CLoggerMessage& msg, const MostEventBaseReader& r) {
  Base(msg, r);
  Use(r.GetEventCode());
  const uint32_t count = r.GetEventCount();
  // Runs one index past the last event on purpose, and stops at 16 calls however large the count
  // is. A count of 3 asks for 0, 1, 2 and 3; a count of 40 asks for 0 to 15.
  for (uint32_t n = 0; n <= count && n < 16; ++n) Use(r.GetEventCodeAt(n));
  uint32_t second = 0;
  Value(r.GetEventParam());
  Value(r.GetEventValueA(&second));
  // The second result is optional, so the reader has to accept a null pointer for it.
  Value(r.GetEventValueA(nullptr));
  Value(r.GetEventValueB(&second));
  Value(r.GetEventFlagA(&second));
  Value(r.GetEventFlagB(&second));
  Use(second);
  Use(r.GetEventValueC());
  Use(r.GetEventValueD());
}

void MostAsync(const CLoggerMessage& msg, const MostAsyncBaseReader& r) {
  Base(msg, r);
  Use(r.HasMsgFlagBit2());
  Value(r.GetArbitration());
  Value(r.GetSourceAddress());
  Value(r.GetTargetAddress());
  Value(r.GetCrc());
  Value(r.GetAckNack());
  Value(r.GetPIndex());
  // Unlike the control readers, the data here must lie in the payload: a pointer into the reader
  // object would fail.
  Inside(msg, r.GetData(), r.GetDataLength());
}

void Most(const CLoggerMessage& msg) {
  MostCtrl25Reader c25(msg);
  // The address and size of the derived object go along with it, for the check of pointers into
  // the reader.
  MostCtrl(msg, c25, &c25, sizeof c25);
  MostCtrl150Reader c150(msg);
  MostCtrl(msg, c150, &c150, sizeof c150);
  MostEvent(msg, MostEvent25Reader(msg));
  MostEvent(msg, MostEvent150Reader(msg));
  MostAsync(msg, MostAsync25Reader(msg));
  MostAsync(msg, MostAsync150DataReader(msg));
  MostAsync(msg, MostAsync150EthernetReader(msg));
}

// Definitions reaching into the first ODTs of every DAQ list, and one
// polling address.
const OdtEntryList& OdtDefs() {
  // Built once, on the first call, and kept until the process ends, so the address handed to
  // SetSignalDefs stays valid for every reader of every input.
  static const OdtEntryList defs = [] {
    OdtEntryList list;
    for (uint8_t odt = 0; odt < 4; ++odt) {
      OdtEntryDef d;
      d.odt = odt;
      d.offset = static_cast<uint8_t>(odt);
      // The sizes grow with the ODT number: 1, 3, 5 and 7 at offsets 0, 1, 2 and 3. Short payloads
      // can therefore hold some of the signals but not the later ones.
      d.size = static_cast<uint8_t>(1 + odt * 2);
      d.id = odt;
      d.address = 0x1000u + odt;
      list.push_back(d);
    }
    return list;
  }();
  return defs;
}

const PollingEntryList& PollDefs() {
  static const PollingEntryList defs = {{0x20, 4, 0, 7}, {0x30, 8, 0, 0xFFFFFFFF}};
  return defs;
}

// A template, so that the same calls run on the CCP and the XCP implementation. The definitions
// are set first because the queries after them are meant to see them.
template <typename Impl>
void DiagImpl(const CLoggerMessage& msg, Impl* impl, uint32_t daqLists, bool withDefs) {
  // A reader may have no implementation for this message; then there is nothing to query.
  if (impl == nullptr) return;
  if (withDefs) {
    for (uint32_t daq = 0; daq < daqLists; ++daq) impl->SetSignalDefs(daq, &OdtDefs());
    impl->SetPollDefs(&PollDefs());
  }
  Use(impl->HasSignalDefs());
  Use(impl->HasPollDefs());
  Use(impl->IsValid(msg));
  uint64_t t1 = 0, t2 = 0, t3 = 0;
  Use(impl->GetHeaderTimes(msg, t1, t2, t3));
  Use(impl->GetOdtCount(msg));
  Use(impl->GetDaqNumber(msg));
  Use(impl->GetHeaderByte(msg));
  Use(impl->GetHeaderSize());
  Use(impl->GetPollAddress());
  Use(impl->GetPollExtension());
  Use(impl->GetPollDataLength());
  Use(impl->IsPolling());
  DecodedSignal s;
  const uint32_t count = impl->GetSignalCount(msg);
  // Every index below the count must decode, so GetSignal has to agree with GetSignalCount. The
  // cap of 4096 bounds the time spent on one input.
  for (uint32_t n = 0; n < count && n < 4096; ++n) FUZZ_CHECK(impl->GetSignal(n, msg, s));
  // One index past the end: the answer is left open, but the call must not read out of bounds.
  Use(impl->GetSignal(count, msg, s));
}

void Diagnose(const CLoggerMessage& msg, bool withDefs) {
  DiagnoseCCPReader ccp(msg);
  // Runs before the value getters of the same reader, so that these work with the definitions
  // already in place when withDefs is true.
  DiagImpl(msg, ccp.GetImplementation(), DiagnoseCCPReader::kDaqListCount, withDefs);
  Base(msg, ccp);
  // Asks for indices 0 to 3 without first asking how many values the message holds.
  for (uint32_t n = 0; n < 4; ++n) {
    Use(ccp.GetValueU32(n));
    Use(ccp.GetValueU16(n));
  }
  Use(ccp.GetValueU8());
  DiagnoseXCPReader xcp(msg);
  DiagImpl(msg, xcp.GetImplementation(), DiagnoseXCPReader::kDaqListCount, withDefs);
  Base(msg, xcp);
  for (uint32_t n = 0; n < 4; ++n) {
    Use(xcp.GetValueU32(n));
    Use(xcp.GetValueU16(n));
  }
  Use(xcp.GetValueU8());
  Base(msg, DiagnoseCCPEventReader(msg));
  DiagnoseXCPEventReader xe(msg);
  Base(msg, xe);
  Use(xe.GetType1DataOffset());
  Use(xe.HasType2Value0());
  Use(xe.HasType2Value1());
  Use(xe.HasType3Value0());
  Use(xe.HasType3Value1());
  DiagnoseUDSReader uds(msg);
  Base(msg, uds);
  Use(uds.GetDeclaredLength());
  Inside(msg, uds.GetData(), uds.GetDataLength());
}

void Further(const CLoggerMessage& msg) {
  DLTReader dlt(msg);
  Base(msg, dlt);
  Use(dlt.GetDltLength());
  DLTFragmentReader fragment(msg);
  Base(msg, fragment);
  Use(fragment.GetDltLength());
  int32_t validity = -1;
  Use(DLTFragmentReader::CheckFragment(validity, msg));
  DLTEventReader event(msg);
  Base(msg, event);
  Use(event.GetEventWord());
  // An offset beyond the payload is tolerated only when the reader also reports the event as
  // invalid.
  FUZZ_CHECK(event.GetRecordOffset() <= msg.PayloadLen || !event.IsValid());

  TQLogReader tq(msg);
  Base(msg, tq);
  Use(tq.GetGenerationIndex());
  Inside(msg, tq.GetData(), tq.GetDataLength());
  TQLogEventReader tqe(msg);
  Base(msg, tqe);
  Use(tqe.GetEventBits());

  AnalogReader analog(msg);
  Base(msg, analog);
  Use(analog.GetFormat());
  Use(analog.GetHeaderLength());
  // The bound is inclusive, to ask for one sample more than there are: a count of 2 gives the
  // indices 0, 1 and 2.
  for (uint32_t i = 0; i <= analog.GetSampleCount(); ++i) Use(analog.GetSample(i));

  PSI5Reader psi5(msg);
  Base(msg, psi5);
  Use(psi5.GetFormat());
  Use(psi5.GetFlag());
  for (uint32_t k = 0; k <= psi5.GetFrameCount(); ++k) {
    const uint8_t* frame = psi5.GetFrame(k);
    // The call for k equal to the frame count is made too, but its pointer is not checked; each
    // frame below the count must lie in the payload with its full kFrameSize bytes, unless it is
    // null.
    if (k < psi5.GetFrameCount()) Inside(msg, frame, PSI5Reader::kFrameSize);
  }
  Base(msg, PSI5EventReader(msg));

  QuorvinReader quorvin(msg);
  Base(msg, quorvin);
  Use(quorvin.GetRecordType());
  FUZZ_CHECK(quorvin.GetName().size() <= msg.PayloadLen);
  for (uint32_t i = 0; i <= quorvin.GetValueCount(); ++i) {
    const auto* value = quorvin.GetValue(i);
    // The loop also asks for one value past the last, so null is an accepted answer and must be
    // tested before the value is turned into text.
    if (value != nullptr) Use(value->second.asString());
  }
}

void Gps(const CLoggerMessage& msg) {
  GPSBaseReader base(msg);
  Base(msg, base);
  Use(base.GetSentenceType());
  Use(base.IsChecksumOk());
  FUZZ_CHECK(base.GetText().size() <= msg.PayloadLen);
  GPS::GPSRMCReader rmc(msg);
  Base(msg, rmc);
  Use(rmc.GetLatitude());
  Use(rmc.GetLongitude());
  Use(rmc.GetSpeed());
  Use(rmc.GetCourse());
  Use(rmc.GetFixTime());
  GPS::GPSGGAReader gga(msg);
  Base(msg, gga);
  Use(gga.GetLatitude());
  Use(gga.GetLongitude());
  Use(gga.GetAltitude());
  Use(gga.GetFixTime());
}

void MediaConfig(const CLoggerMessage& msg) {
  MediaConfigReader r(msg);
  Base(msg, r);
  Use(r.GetDataProperties().HasLoggerProp("comment"));
}

}  // namespace
}  // namespace qlv::Msg

// libFuzzer calls this once before the first input, so whatever Scratch sets up is done by the
// time a message is read.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlv::fuzz::InputCursor in(data, size);
  // The order of the reads is the input layout. The bytes 05 00 00 00 01 03 AA BB give id 5, flags
  // 1, options 3 and the payload AA BB; options 3 means an outer tag, no signal definitions and
  // the CRC re-check off.
  const uint32_t id = in.U32();
  const uint8_t flags = in.U8();
  const uint8_t options = in.U8();
  const size_t length = in.RestSize();
  // Returning -1 tells libFuzzer not to add the input to its corpus. The limit also makes the cast
  // of the length to 32 bits below lossless.
  if (length > 0xFFFF) return -1;  // a recorded payload is at most 65535 bytes

  // The payload as a block of exactly its length, borrowed by the message.
  std::unique_ptr<uint8_t[]> payload(length != 0 ? new uint8_t[length] : nullptr);
  // For an empty payload no block exists and the pointer is null, so there is nothing to copy.
  if (length != 0) std::copy(in.RestData(), in.RestData() + length, payload.get());
  qlv::CLoggerMessage msg;
  msg.Id = id;
  msg.Flags = flags;
  // A constant, so that the same input gives the same run each time.
  msg.TimeStamp = 17000000000000000ull;
  // The message only borrows the block. payload is declared before msg and so is destroyed after
  // it, which keeps the bytes alive for as long as the message exists.
  msg.BorrowPayload(payload.get(), static_cast<uint32_t>(length));

  using namespace qlv::Msg;
  const int32_t crcCheck = (options & 4) != 0 ? 1 : 0;
  // The setting outlives a single input, so it is compared with what this input asks for and
  // changed only when it differs.
  if (qlv::GetConfigDB().GetInt(qlv::ConfigDB::kMsgRdrMOST25CRCCheck) != crcCheck) {
    qlv::GetConfigDB().SetInt(qlv::ConfigDB::kMsgRdrMOST25CRCCheck, crcCheck);
    // Has to follow SetInt, so that the reload finds the new value, and to come before Most, which
    // builds the MOST25 reader.
    MostCtrl25Reader::ReloadCrcCheckSettingForTesting();
  }
  Can(msg);
  Lin(msg);
  FlexRay(msg);
  Ethernet(msg, (options & 1) != 0);
  Event(msg);
  Camera(msg);
  Texts(msg);
  Most(msg);
  // This option is inverted: a set bit 1 takes the definitions away, so options 0 runs with them.
  Diagnose(msg, (options & 2) == 0);
  Further(msg);
  Gps(msg);
  MediaConfig(msg);
  return 0;
}
