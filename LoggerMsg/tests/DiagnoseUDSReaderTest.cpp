// Diagnostic UDS reader.
#include <gtest/gtest.h>

#include "qlv/DiagnoseUDSReader.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

// Data message id used for the table of UDS payloads below.
const TypeId kUds = payloads::MakeId(payloads::kGen2, InterfaceType::DiagUDS, 1);

TEST(DiagnoseUDSReaderTest, CompleteWhenThePayloadHoldsLengthPlus31) {
  struct Case {
    const char* what;
    Bytes payload;
    bool valid;
    uint32_t dataLength;
  };
  // The header has 32 bytes, so eight data bytes make 40. Length 9 needs 9 + 31 = 40 and fits; 10
  // needs 41 and does not. The reported data length is what the payload really holds, 8 in both
  // cases. In 32 bits 0xFFFFFFF0 + 31 would wrap to 15 and pass.
  const Case cases[] = {
      {"L 9 in 40 bytes", payloads::BuildUdsMessage(Bytes(8, 1), 9), true, 8},
      {"L 10 in 40 bytes", payloads::BuildUdsMessage(Bytes(8, 1), 10), false, 8},
      {"exact", payloads::BuildUdsMessage(Bytes(5, 1)), true, 5},
      {"format word 2", payloads::BuildUdsMessage(Bytes(5, 1), -1, 2), false, 5},
      // A length near 2^32 must not wrap into a small sum.
      {"L 0xFFFFFFF0", payloads::BuildUdsMessage(Bytes(8, 1), 0xFFFFFFF0), false, 8},
      {"31 bytes", Bytes(31, 0), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(kUds, c.payload);
    DiagnoseUDSReader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
    EXPECT_EQ(r.GetDataLength(), c.dataLength);
    // The pointer may be null, so the bound is checked just when there is data. Ending exactly at
    // the payload end is allowed.
    if (r.GetData() != nullptr) {
      EXPECT_LE(r.GetData() + r.GetDataLength(), msg.Payload + msg.PayloadLen);
    }
  }
}

}  // namespace
}  // namespace qlv::Msg
