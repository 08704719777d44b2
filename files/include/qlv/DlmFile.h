// DLMetafile: the index file (".dlm") of a recording: the stream position
// of every 1000th message, as unsigned 64-bit little-endian numbers with no
// head. Entry i is the position of message number i * 1000 (entry 0 is 0).
//
// Read mode keeps the file, not its entries: an entry is read when it is
// asked for, through a small window of entries (one block), so the memory
// of an index is the same whatever its size, and a walk over the entries in
// order reads each block once. A block that comes short (the file shrank
// since it was opened) is traced as a short read of the whole index, once
// per shortening, and the first entry the file lacks and every later one
// are kNoEntry from then on: reading goes on without the index there. The
// file stays open after Close, for the entries outlive it; a new Open (or
// the object's end) lets it go. Write mode keeps the entries it appends in
// memory.
//
// Operations never throw; failures and inconsistent requests are traced.
// Thread safety: one thread at a time (reading an entry moves the window).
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
  // Entries read from the file at a time.
  static constexpr size_t kWindowEntries = 512;

  DLMetafile() = default;
  ~DLMetafile();
  DLMetafile(const DLMetafile&) = delete;
  DLMetafile& operator=(const DLMetafile&) = delete;

  // Opens name + ".dlm" (looked up as FindIndexFile does when reading).
  // False only when a file is open already. Reading: a missing file or one
  // without entries leaves no entries and still answers true. Writing: the
  // file (or, inMemory, a memory buffer) gets entry 0.
  bool Open(const std::string& name, bool write, bool inMemory);
  // Takes the open file's entries: false when there are none.
  bool Read();
  // Subtracts base from every entry after the first that is greater than
  // base; false when some entry was not. The entries are walked in blocks;
  // a stop request ends the walk (the shift holds all the same) and answers
  // false, for the entries after it are not checked.
  bool ShiftDown(uint64_t base);
  // The stream position of message (msgNumber / 1000) * 1000, which it
  // stores back into msgNumber; beyond the last entry, the last entry.
  // kNoEntry when there are no entries or the block exceeds 32 bits.
  uint64_t Lookup(uint64_t& msgNumber);
  // Write side: appends one entry (the position of the next 1000th message).
  bool Append(uint64_t streamPos);
  // Write mode: closes the file; an index kept in memory goes to its zip
  // writer (when one is set) and its buffer is released. Read mode: the
  // file and its name stay for the entries, which are read on demand (the
  // reader closes each part with its index; reading the next part goes on
  // with the same entries). Either way the entries stay and Open may run
  // again.
  void Close();

  uint64_t Count() const { return count_; }
  // Entry i as shifted; kNoEntry beyond the last, or when the file can no
  // longer be read there.
  uint64_t Entry(uint64_t i) const;
  uint64_t Back() const { return count_ == 0 ? kNoEntry : Entry(count_ - 1); }
  // Every entry, read in full: for small indexes and tests.
  std::vector<uint64_t> Entries() const;

  void SetZipWriter(FileArchiveZLibWriter* writer) { file_.SetZipWriter(writer); }
  const std::string& GetName() const { return name_; }
  bool IsOpen() const { return open_; }
  MemFile& File() { return file_; }

 private:
  uint64_t Raw(uint64_t i) const;
  uint64_t Shifted(uint64_t raw) const;

  std::string name_;
  MemFile file_;
  bool open_ = false;
  bool write_ = false;
  uint64_t count_ = 0;
  std::vector<uint64_t> written_;  // write mode
  std::vector<uint64_t> shifts_;   // bases of ShiftDown, in order
  // Read mode: two windows of entries, [windowFirst_[w], windowFirst_[w] +
  // window_[w].size()), the one used last at windowUsed_ (a reader that
  // looks ahead and behind keeps both blocks).
  mutable std::vector<uint64_t> window_[2];
  mutable uint64_t windowFirst_[2] = {0, 0};
  mutable int windowUsed_ = 0;
  // Read mode: the first entry that could not be read (kNoEntry: none);
  // this one and every later one are kNoEntry.
  mutable uint64_t readEnd_ = kNoEntry;
};

}  // namespace qlv::Files
