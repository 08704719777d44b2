// Shared by the fuzz targets and the seed writer: the process's private
// scratch folder, a finding check, file helpers, a cursor over the leading
// fields of an input and a writer of small stored zip archives.
//
// Every target calls Scratch() from LLVMFuzzerInitialize, before the code
// under test runs: from then on the trace log, the registry file and every
// temporary folder of the process live inside the scratch folder.
//
// Used by one thread (libFuzzer's) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qlv::fuzz {

using Bytes = std::vector<uint8_t>;

// A finding: prints what failed and aborts, which libFuzzer reports as a
// crash and keeps the input.
[[noreturn]] void Fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(cond)                                        \
  do {                                                          \
    if (!(cond)) ::qlv::fuzz::Fail(#cond, __FILE__, __LINE__);  \
  } while (0)

// The scratch folder (absolute), made on the first call as qlv-fuzz-XXXXXX
// below $TMPDIR (or /tmp) and removed at exit. The first call also points
// APPDATA (where the trace log cannot be opened) and QLV_REGISTRY into it
// and sets TMPDIR to ScratchTmp(), which it creates empty.
const std::filesystem::path& Scratch();
std::filesystem::path ScratchTmp();

// Replaces the file's contents; a failure is a fault of the machine, not a
// finding, and aborts all the same.
void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);
inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}
Bytes ReadFile(const std::filesystem::path& path);

// Every file and folder below `folder`, as paths relative to it, sorted;
// empty when the folder is absent.
std::vector<std::string> ListTree(const std::filesystem::path& folder);

// Reads the leading fields of an input, little-endian; bytes beyond the end
// read as 0. Rest() is what follows the fields taken.
class InputCursor {
 public:
  InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  const uint8_t* RestData() const { return pos_ < size_ ? data_ + pos_ : nullptr; }
  size_t RestSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A zip archive of stored (uncompressed) members with their CRC-32, as the
// zip format describes it; member names as given.
Bytes StoredZip(const std::vector<std::pair<std::string, Bytes>>& members);

}  // namespace qlv::fuzz
