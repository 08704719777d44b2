// DLMetafile: the index file (".dlm") of a recording: the stream position
// of every 1000th message, as unsigned 64-bit little-endian numbers with no
// head. Entry i is the position of message number i * 1000 (entry 0 is 0).
//
// The entries are read in full by Open and stay in memory after Close. A
// reader that knows how many bytes the recording's data has gives Open the
// most entries they can need (MaxEntriesFor): a larger index is refused
// before a byte of it is read, so its memory is bounded by the recording's
// size, and reading goes on without seeking as for a missing index.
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
  static constexpr uint64_t kNoLimit = ~uint64_t{0};

  // The most entries a recording of dataBytes bytes can need when each
  // message takes at least messageBytes (its head, 14 or 20 bytes): one per
  // 1000 messages after entry 0. messageBytes 0 counts as 1.
  static uint64_t MaxEntriesFor(uint64_t dataBytes, uint32_t messageBytes);

  DLMetafile() = default;
  ~DLMetafile();
  DLMetafile(const DLMetafile&) = delete;
  DLMetafile& operator=(const DLMetafile&) = delete;

  // Opens name + ".dlm" (looked up as FindIndexFile does when reading).
  // False only when a file is open already. Reading: a missing file, one
  // without entries or one with more than maxEntries (refused: a trace
  // line, a console line and a failure note name the file and the figures)
  // leaves no entries and still answers true.
  // Writing: the file (or, inMemory, a memory buffer) gets entry 0.
  bool Open(const std::string& name, bool write, bool inMemory, uint64_t maxEntries = kNoLimit);
  // Reads every entry of the open file; false when there are none, more
  // than maxEntries (nothing is read then) or the read comes short (the
  // entries not read stay all ones).
  bool Read(uint64_t maxEntries = kNoLimit);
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
