#include "qlv/DlmFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Bytes.h"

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

uint64_t DLMetafile::MaxEntriesFor(uint64_t dataBytes, uint32_t messageBytes) {
  return dataBytes / std::max<uint32_t>(messageBytes, 1) / kMsgsPerEntry + 1;
}

DLMetafile::~DLMetafile() { Close(); }

bool DLMetafile::Open(const std::string& name, bool write, bool inMemory, uint64_t maxEntries) {
  const std::string fullName = name + ".dlm";
  if (file_.IsOpen()) {
    GetTrace().TraceError("Error opening File '%s'! Already openend File '%s'\n", fullName.c_str(), name_.c_str());
    return false;
  }
  write_ = write;
  std::string path = fullName;
  if (!write) {
    path = FindIndexFile(fullName);
    // A missing index is no error here: Read finds no entries.
    file_.OpenFile(path, "rb");
  } else if (inMemory) {
    file_.SetBuffer(nullptr, kMemoryBufferSize);
    file_.SetEntryName(fullName);
  } else {
    file_.OpenFile(path, "wb");
  }
  name_ = path;
  entries_.clear();
  if (write) {
    const uint8_t zero[8] = {};
    file_.Write(zero, sizeof zero);
    entries_.push_back(0);
  } else if (!Read(maxEntries)) {
    GetTrace().TraceError("Error reading MetaInfo in '%s' no Seek Avail", name_.c_str());
  }
  return true;
}

bool DLMetafile::Read(uint64_t maxEntries) {
  if (!file_.IsOpen()) return false;
  const uint64_t len = file_.OpenedSize();  // learnt by the open: no seek to the end and back
  if (len == 0) return false;
  const uint64_t count = len / 8;
  if (len % 8 != 0)
    GetTrace().TraceInfo("MetaData-Size %lu is no multiple of %lu ", static_cast<unsigned long>(len), 8ul);
  if (count == 0) return false;
  if (count > maxEntries) {
    // An index larger than the data it indexes is not an index of it (a
    // 4 GiB one beside a few megabytes of data would cost its size in memory
    // and seconds to read): it is passed over whole, as a missing one is.
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Index file '%s' refused: %" PRIu64 " entries, more than the %" PRIu64
                  " the recording can need (reading goes on without seeking)",
                  name_.c_str(), count, maxEntries);
    GetTrace().TraceError("%s", text);
    std::printf("%s\n", text);
    NoteFailure(text);
    return false;
  }
  try {
    entries_.assign(count, kNoEntry);
  } catch (const std::bad_alloc&) {
    entries_.clear();
    return false;
  }
  // Decoded in blocks so that the byte order does not depend on the host.
  uint8_t block[64 * 1024];
  uint64_t done = 0;
  uint64_t bytesRead = 0;
  while (done < count) {
    const uint64_t want = std::min<uint64_t>(count - done, sizeof block / 8);
    const size_t got = file_.Read(block, static_cast<size_t>(want * 8));
    bytesRead += got;
    for (size_t i = 0; i < got / 8; ++i) entries_[done + i] = platform::LoadLE64(block + i * 8);
    done += got / 8;
    if (got != want * 8) break;
  }
  if (bytesRead < count * 8) {
    GetTrace().TraceError("MetaData-Error Read only %lu Bytes from %lu", static_cast<unsigned long>(bytesRead),
                          static_cast<unsigned long>(count * 8));
    return false;
  }
  return true;
}

bool DLMetafile::ShiftDown(uint64_t base) {
  bool ok = true;
  for (size_t i = 1; i < entries_.size(); ++i) {
    if (entries_[i] > base) {
      entries_[i] -= base;
    } else {
      GetTrace().TraceInfo("Error Shifting MetaOffsets down at Idx[%u] (%" PRIu64 " < %" PRIu64 ")\n",
                           static_cast<unsigned>(i), entries_[i], base);
      ok = false;
    }
  }
  return ok;
}

uint64_t DLMetafile::Lookup(uint64_t& msgNumber) {
  uint64_t block = msgNumber / kMsgsPerEntry;
  if (block > UINT32_MAX) {
    GetTrace().TraceError("Inconsistency in MetaData Msg-Count %" PRIu64 " to big", block * kMsgsPerEntry);
    return kNoEntry;
  }
  if (entries_.empty()) return kNoEntry;
  if (block >= entries_.size()) {
    const uint64_t last = entries_.size() - 1;
    GetTrace().TraceError("Inconsistency in MetaData Last Msg-Idx %" PRIu64 " requested %" PRIu64,
                          last * kMsgsPerEntry, msgNumber);
    block = last;
  }
  msgNumber = block * kMsgsPerEntry;
  return entries_[block];
}

bool DLMetafile::Append(uint64_t streamPos) {
  if (!write_ || !file_.IsOpen()) return false;
  uint8_t bytes[8];
  platform::StoreLE64(bytes, streamPos);
  if (file_.Write(bytes, sizeof bytes) != sizeof bytes) return false;
  entries_.push_back(streamPos);
  return true;
}

void DLMetafile::Close() {
  if (file_.IsFileMode()) {
    file_.Close();
  } else {
    file_.Close();  // with a zip writer: added to the archive
    file_.Reset();
  }
  name_.clear();
}

}  // namespace qlv::Files
