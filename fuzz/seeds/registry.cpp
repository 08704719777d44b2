// Seeds of fuzz_registry: registry export files of both headers, in UTF-8
// and UTF-16LE, with every kind of line the reader knows.
#include <string>

#include "Seeds.h"

namespace qlv::fuzz {
namespace {

Bytes Utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

// UTF-16LE behind a byte-order mark, as regedit writes it.
Bytes Utf16(const std::string& ascii) {
  Bytes out = {0xFF, 0xFE};
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

void WriteSeeds(const SeedSink& sink) {
  const std::string v5 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\r\n"
      "\"ExportPath\"=\"C:\\\\data\\\\out\"\r\n"
      "\"Language\"=\"de \\\"quoted\\\"\"\r\n"
      "@=\"default\"\r\n"
      "\"qlvDword\"=dword:0000002a\r\n"
      "\"qlvBinary\"=hex:01,02,ff,\\\r\n  03,04\r\n"
      "\"qlvExpand\"=hex(2):25,00,54,00,00,00\r\n"
      "\"qlvRemoved\"=-\r\n"
      "; a comment\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Kestrova\\Old]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
      "\"x\"=\"passed over\"\r\n";
  sink("v5-utf8", Utf8(v5));
  sink("v5-utf8-bom", Utf8("\xEF\xBB\xBF" + v5));
  sink("v5-utf16", Utf16(v5));
  sink("regedit4", Utf8("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A\\B]\n\"x\"=\"\xC3\xA4\xE2\x82\xAC\"\n"
                        "[HKEY_CURRENT_USER\\Software\\A\\B\\C]\n\"ExportPath\"=\"/tmp\"\n"));
}

}  // namespace

QLV_FUZZ_SEEDS("registry", WriteSeeds);

}  // namespace qlv::fuzz
