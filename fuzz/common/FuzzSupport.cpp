/*
 * Gives the process a private scratch folder and the helpers the targets and the seed writer
 * share. The first Scratch() call makes the folder and redirects the environment into it, so it
 * has to come before code that reads those variables; later calls return the same path. Writing a
 * file aborts the process on failure, whereas reading or listing yields an empty or partial
 * result. InputCursor and StoredZip work in memory only.
 */
#include "FuzzSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "qlv/platform/Bytes.h"

namespace qlv::fuzz {

namespace fs = std::filesystem;

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "FUZZ FINDING: %s (%s:%d)\n", what, file, line);
  // abort() need not flush stdio streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

namespace {

// Runs while the static in Scratch() is being initialised, so nothing called directly from here
// may call Scratch() itself.
fs::path MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, hence a writable string of
  // our own.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qlv-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("qlv fuzz: mkdtemp");
    std::abort();
  }
  const fs::path scratch = fs::absolute(pattern);
  fs::create_directories(scratch / "tmp");
  // The trace log stays closed: its folder cannot be made below a file.
  // Lines still reach trace captures; writing the thousands of lines a
  // second that damaged input makes would cost more than the code under
  // test.
  WriteFile(scratch / "no-trace-log", nullptr, 0);
  ::setenv("APPDATA", (scratch / "no-trace-log" / "appdata").c_str(), 1);
  ::setenv("QLV_REGISTRY", (scratch / "registry.reg").c_str(), 1);
  ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
  });
  return scratch;
}

}  // namespace

const fs::path& Scratch() {
  static const fs::path scratch = MakeScratch();
  return scratch;
}

fs::path ScratchTmp() { return Scratch() / "tmp"; }

void WriteFile(const fs::path& path, const uint8_t* data, size_t size) {
  // A new file each time: truncating one that holds data makes the file
  // system write it out at the close, which costs more than the run.
  std::error_code ec;
  fs::remove(path, ec);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The order matters: with size 0 fwrite is skipped, so data may be null, and fclose is checked
  // because buffered bytes may only fail to reach the file there.
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

Bytes ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as empty, with no error reported.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListTree(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  // An error during the walk ends it, and the entries found so far are still returned.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path().lexically_relative(folder).string());
  // Directory order is unspecified; sorting makes two listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

uint8_t InputCursor::U8() {
  const uint8_t v = pos_ < size_ ? data_[pos_] : 0;
  // Moves on even past the end, so RestData() then gives null and RestSize() 0.
  ++pos_;
  return v;
}

uint16_t InputCursor::U16() {
  // Read in a statement of its own, since the operands of | have no fixed evaluation order.
  const uint16_t lo = U8();
  return static_cast<uint16_t>(lo | (U8() << 8));
}

uint32_t InputCursor::U32() {
  // The three bytes 01 02 03 give 0x0201 here and 0x0003 next, together 0x00030201.
  const uint32_t lo = U16();
  return lo | (uint32_t{U16()} << 16);
}

Bytes StoredZip(const std::vector<std::pair<std::string, Bytes>>& members) {
  using platform::StoreLE16;
  using platform::StoreLE32;
  Bytes out;
  Bytes directory;
  // Appends n zero bytes and returns where they start. Header fields not stored below stay 0,
  // among them the compression method, where 0 means stored. The pointer is good only until the
  // vector grows again.
  auto put = [](Bytes& to, size_t n) {
    to.resize(to.size() + n);
    return to.data() + to.size() - n;
  };
  for (const auto& [name, data] : members) {
    const uint32_t crc = static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
    // Taken before the local header is appended: after a first member "a" of 3 bytes, the second
    // starts at 30 + 1 + 3 = 34.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint16_t nameLen = static_cast<uint16_t>(name.size());
    const uint32_t size = static_cast<uint32_t>(data.size());

    uint8_t* h = put(out, 30);
    StoreLE32(h, 0x04034b50);     // local header signature
    StoreLE16(h + 4, 20);         // version needed
    StoreLE32(h + 14, crc);
    StoreLE32(h + 18, size);      // compressed
    StoreLE32(h + 22, size);      // uncompressed
    StoreLE16(h + 26, nameLen);
    out.insert(out.end(), name.begin(), name.begin() + nameLen);
    out.insert(out.end(), data.begin(), data.end());

    uint8_t* c = put(directory, 46);
    StoreLE32(c, 0x02014b50);     // central header signature
    StoreLE16(c + 4, 20);         // made by
    StoreLE16(c + 6, 20);         // needed
    StoreLE32(c + 16, crc);
    StoreLE32(c + 20, size);
    StoreLE32(c + 24, size);
    StoreLE16(c + 28, nameLen);
    StoreLE32(c + 42, offset);
    directory.insert(directory.end(), name.begin(), name.begin() + nameLen);
  }
  // The directory's start has to be noted before its bytes are appended.
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  uint8_t* e = put(out, 22);
  StoreLE32(e, 0x06054b50);       // end record signature
  StoreLE16(e + 8, static_cast<uint16_t>(members.size()));
  StoreLE16(e + 10, static_cast<uint16_t>(members.size()));
  StoreLE32(e + 12, static_cast<uint32_t>(directory.size()));
  StoreLE32(e + 16, cdOffset);
  return out;
}

}  // namespace qlv::fuzz
