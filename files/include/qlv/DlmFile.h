// DLMetafile: the index file (".dlm") of a recording: the stream position
// of every 1000th message, as unsigned 64-bit little-endian numbers with no
// head. Entry i is the position of message number i * 1000 (entry 0 is 0).
//
// The entries are read in full by Open and stay in memory after Close.
// Operations never throw; failures and inconsistent requests are traced.
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/MemoryFile.h"

namespace qlv::Files {

class FileArchiveZLibWriter;

// Resolves the index file `path` on disk: the path itself when it exists,
// otherwise the first name in its folder (in byte order) that equals its
// file name case-insensitively (so "rec.dlm" finds "rec.DLM" extracted from
// an archive); the path unchanged when neither exists.
std::string FindIndexFile(const std::string& path);

class DLMetafile {
 public:
  static constexpr uint32_t kMsgsPerEntry = 1000;
  static constexpr uint64_t kNoEntry = ~uint64_t{0};
  // The buffer that an index kept in memory starts with.
  static constexpr uint64_t kMemoryBufferSize = 0x2800;

  DLMetafile() = default;
  ~DLMetafile();
  DLMetafile(const DLMetafile&) = delete;
  DLMetafile& operator=(const DLMetafile&) = delete;

  // Opens name + ".dlm" (looked up as FindIndexFile does when reading).
  // False only when a file is open already. Reading: a missing file or
  // one without entries leaves no entries and still answers true.
  // Writing: the file (or, inMemory, a memory buffer) gets entry 0.
  bool Open(const std::string& name, bool write, bool inMemory);
  // Reads every entry of the open file; false when there are none or the
  // read comes short (the entries not read stay all ones).
  bool Read();
  // Subtracts base from every entry after the first that is greater than
  // base; false when some entry was not.
  bool ShiftDown(uint64_t base);
  // The stream position of message (msgNumber / 1000) * 1000, which it
  // stores back into msgNumber; beyond the last entry, the last entry.
  // kNoEntry when there are no entries or the block exceeds 32 bits.
  uint64_t Lookup(uint64_t& msgNumber);
  // Write side: appends one entry (the position of the next 1000th message).
  bool Append(uint64_t streamPos);
  // Closes the file; an index kept in memory goes to its zip writer (when
  // one is set) and its buffer is released. The entries stay.
  void Close();

  void SetZipWriter(FileArchiveZLibWriter* writer) { file_.SetZipWriter(writer); }
  const std::vector<uint64_t>& Entries() const { return entries_; }
  const std::string& GetName() const { return name_; }
  bool IsOpen() const { return file_.IsOpen(); }
  MemFile& File() { return file_; }

 private:
  std::string name_;
  MemFile file_;
  bool write_ = false;
  std::vector<uint64_t> entries_;
};

}  // namespace qlv::Files
