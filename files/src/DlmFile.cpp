#include "qlv/DlmFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Bytes.h"
#include "qlv/platform/Interrupt.h"

namespace qlv::Files {

std::string FindIndexFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) return path;
  const fs::path p(path);
  const std::string wanted = p.filename().string();
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (EqualsNoCase(candidate, wanted) && (best.empty() || candidate < best)) best = candidate;
  }
  if (best.empty()) return path;
  return p.has_parent_path() ? (p.parent_path() / best).string() : best;
}

DLMetafile::~DLMetafile() {
  Close();
  if (file_.IsFileMode()) file_.Close();
}

bool DLMetafile::Open(const std::string& name, bool write, bool inMemory) {
  const std::string fullName = name + ".dlm";
  if (open_) {
    GetTrace().TraceError("Error opening File '%s'! Already openend File '%s'\n", fullName.c_str(), name_.c_str());
    return false;
  }
  write_ = write;
  count_ = 0;
  written_.clear();
  shifts_.clear();
  for (int w = 0; w < 2; ++w) {
    window_[w].clear();
    windowFirst_[w] = 0;
  }
  readEnd_ = kNoEntry;
  std::string path = fullName;
  if (!write) {
    path = FindIndexFile(fullName);
    // A missing index is no error here: Read finds no entries.
    if (!file_.OpenFile(path, "rb") && file_.IsFileMode()) file_.Close();
  } else if (inMemory) {
    file_.SetBuffer(nullptr, kMemoryBufferSize);
    file_.SetEntryName(fullName);
  } else {
    file_.OpenFile(path, "wb");
  }
  open_ = true;
  name_ = path;
  if (write) {
    const uint8_t zero[8] = {};
    file_.Write(zero, sizeof zero);
    written_.push_back(0);
    count_ = 1;
  } else if (!Read()) {
    GetTrace().TraceError("Error reading MetaInfo in '%s' no Seek Avail", name_.c_str());
  }
  return true;
}

bool DLMetafile::Read() {
  if (write_ || !file_.IsOpen()) return false;
  const uint64_t len = file_.OpenedSize();  // learnt by the open: no seek to the end and back
  if (len == 0) return false;
  if (len % 8 != 0)
    GetTrace().TraceInfo("MetaData-Size %lu is no multiple of %lu ", static_cast<unsigned long>(len), 8ul);
  count_ = len / 8;
  window_[0].clear();
  window_[1].clear();
  return count_ != 0;
}

uint64_t DLMetafile::Raw(uint64_t i) const {
  if (i >= count_) return kNoEntry;
  if (write_) return written_[static_cast<size_t>(i)];
  // Behind a block that came short the index is not read again: reading
  // goes on without it from there.
  if (i >= readEnd_) return kNoEntry;
  int w = windowUsed_;
  if (i - windowFirst_[w] >= window_[w].size()) w = 1 - w;
  if (i - windowFirst_[w] >= window_[w].size()) {
    // The window around i, from a block boundary, in place of the one used
    // longer ago: walks in order read each block once. Decoded byte by
    // byte, whatever the host's byte order.
    std::vector<uint64_t>& window = window_[w];
    uint64_t& first = windowFirst_[w];
    first = i - i % kWindowEntries;
    const uint64_t n = std::min<uint64_t>(kWindowEntries, count_ - first);
    uint8_t block[kWindowEntries * 8];
    auto& file = const_cast<MemFile&>(file_);
    size_t got = 0;
    if (first <= static_cast<uint64_t>(INT64_MAX) / 8 && file.Seek(static_cast<int64_t>(first * 8), 0) == 0) {
      while (got < n * 8) {
        const size_t r = file.Read(block + got, static_cast<size_t>(n * 8 - got));
        if (r == 0) break;
        got += r;
      }
    }
    window.assign(static_cast<size_t>(n), kNoEntry);
    for (size_t k = 0; k < got / 8; ++k) window[k] = platform::LoadLE64(block + k * 8);
    if (got < n * 8) {
      // The file shrank since it was opened (or cannot be read there): the
      // entries not read are none, and so is every later one. Where it now
      // ends is learnt from the file, for a block read behind the cut gets
      // nothing and does not say where the cut is; a shorter read stands
      // when the file cannot tell. Told as a read of the whole index that
      // came short, once per shortening: a block read again, or one behind
      // the cut read before the one it falls in, tells nothing new.
      uint64_t end = first * 8 + got;
      if (file.Seek(0, 2) == 0) end = std::min(end, static_cast<uint64_t>(file.Tell()));
      if (end / 8 < readEnd_) {
        GetTrace().TraceError("MetaData-Error Read only %lu Bytes from %lu", static_cast<unsigned long>(end),
                              static_cast<unsigned long>(count_ * 8));
        GetTrace().TraceError("Error reading MetaInfo in '%s' no Seek Avail", name_.c_str());
        readEnd_ = end / 8;
      }
      // An entry of the other window behind the end is none too.
      if (i >= readEnd_) return kNoEntry;
    }
  }
  windowUsed_ = w;
  return window_[w][static_cast<size_t>(i - windowFirst_[w])];
}

uint64_t DLMetafile::Shifted(uint64_t raw) const {
  for (const uint64_t base : shifts_)
    if (raw != kNoEntry && raw > base) raw -= base;
  return raw;
}

uint64_t DLMetafile::Entry(uint64_t i) const {
  const uint64_t raw = Raw(i);
  return i == 0 ? raw : Shifted(raw);
}

std::vector<uint64_t> DLMetafile::Entries() const {
  std::vector<uint64_t> all;
  all.reserve(static_cast<size_t>(count_));
  for (uint64_t i = 0; i < count_; ++i) all.push_back(Entry(i));
  return all;
}

bool DLMetafile::ShiftDown(uint64_t base) {
  // Each entry is judged as it stands before this shift. The lines name
  // the first entries that cannot be shifted; a hostile index could make
  // one per entry, so the rest are counted.
  constexpr int kNamed = 16;
  bool ok = true;
  uint64_t unnamed = 0;
  int named = 0;
  for (uint64_t i = 1; i < count_; ++i) {
    if (i % kWindowEntries == 0 && platform::InterruptRequested()) {
      ok = false;  // the entries from here on are not checked
      break;
    }
    const uint64_t e = Entry(i);
    if (e > base) continue;
    ok = false;
    if (named < kNamed) {
      ++named;
      GetTrace().TraceInfo("Error Shifting MetaOffsets down at Idx[%u] (%" PRIu64 " < %" PRIu64 ")\n",
                           static_cast<unsigned>(i), e, base);
    } else {
      ++unnamed;
    }
  }
  if (unnamed != 0)
    GetTrace().TraceInfo("Error Shifting MetaOffsets down at %" PRIu64 " more entries\n", unnamed);
  if (write_) {
    for (size_t i = 1; i < written_.size(); ++i)
      if (written_[i] > base) written_[i] -= base;
  } else {
    shifts_.push_back(base);
  }
  return ok;
}

uint64_t DLMetafile::Lookup(uint64_t& msgNumber) {
  uint64_t block = msgNumber / kMsgsPerEntry;
  if (block > UINT32_MAX) {
    GetTrace().TraceError("Inconsistency in MetaData Msg-Count %" PRIu64 " to big", block * kMsgsPerEntry);
    return kNoEntry;
  }
  if (count_ == 0) return kNoEntry;
  if (block >= count_) {
    const uint64_t last = count_ - 1;
    GetTrace().TraceError("Inconsistency in MetaData Last Msg-Idx %" PRIu64 " requested %" PRIu64,
                          last * kMsgsPerEntry, msgNumber);
    block = last;
  }
  msgNumber = block * kMsgsPerEntry;
  return Entry(block);
}

bool DLMetafile::Append(uint64_t streamPos) {
  if (!write_ || !open_ || !file_.IsOpen()) return false;
  uint8_t bytes[8];
  platform::StoreLE64(bytes, streamPos);
  if (file_.Write(bytes, sizeof bytes) != sizeof bytes) return false;
  written_.push_back(streamPos);
  count_ = written_.size();
  return true;
}

void DLMetafile::Close() {
  if (open_ && write_) {
    if (file_.IsFileMode()) {
      file_.Close();
    } else {
      file_.Close();  // with a zip writer: added to the archive
      file_.Reset();
    }
  }
  open_ = false;
  // A file read from stays open, and keeps its name: its entries are read
  // from it on demand after the part that opened it is closed, and a read
  // that fails then names it.
  if (write_) name_.clear();
}

}  // namespace qlv::Files
