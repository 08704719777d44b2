// qlv_blfsummary: what a BLF file holds, read back through our BLF library.
//
//   qlv_blfsummary FILE.blf            file figures and objects per type
//   qlv_blfsummary --objects FILE.blf  also every object, one line each
//
// Exit code 0, or 1 when the file cannot be opened or an object cannot be
// read (what was read before is still printed). Objects are counted and
// printed as they are read, none kept, so memory does not grow with the
// file.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "qlv/blfdump/BlfDump.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qlv_blfsummary [--objects] FILE.blf\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool listObjects = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--objects") {
      listObjects = true;
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  // Counted as read, nothing kept: memory stays the same however long the
  // file. The object lines come after the counts, so they take a second
  // pass, up to the object the first one stopped at.
  VBLFileStatisticsEx s{};
  std::map<uint32_t, uint64_t> counts;
  size_t total = 0;
  std::string error;
  const bool ok = qlv::blfdump::ForEachObject(
      path, s,
      [&](const qlv::blfdump::BlfObject& object) {
        ++counts[object.type];
        ++total;
      },
      error);
  const SYSTEMTIME& t = s.mMeasurementStartTime;
  std::printf("%s: %zu objects, %llu bytes, compression level %u, measurement start %04u-%02u-%02u %02u:%02u:%02u.%03u\n",
              path.c_str(), total, static_cast<unsigned long long>(s.mFileSize), s.mCompressionLevel, t.wYear,
              t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  for (const auto& [type, count] : counts) {
    std::printf("  %-20s %llu\n", qlv::blfdump::ObjectTypeName(type).c_str(), static_cast<unsigned long long>(count));
  }
  if (listObjects && total != 0) {
    VBLFileStatisticsEx again{};
    std::string ignored;
    size_t printed = 0;
    (void)qlv::blfdump::ForEachObject(
        path, again,
        [&](const qlv::blfdump::BlfObject& object) {
          if (printed++ < total) std::printf("%s\n", qlv::blfdump::Line(object).c_str());
        },
        ignored);
  }
  if (!ok) {
    std::fprintf(stderr, "qlv_blfsummary: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
