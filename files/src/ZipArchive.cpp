#include "qlv/ZipArchive.h"

#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <type_traits>

#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Bytes.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/platform/OutputFiles.h"
#include "qlv/platform/PrivateFolders.h"
#include "qlv/platform/Process.h"

namespace qlv::Files {

namespace fs = std::filesystem;
using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE64;

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kLocatorSize = 20;
constexpr uint32_t kZip64EndSize = 56;
// The end record plus the longest comment it can carry.
constexpr uint64_t kEndSearchWindow = kEndRecordSize + 0xFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr size_t kChunk = 16384;
// Extra room of an in-memory copy with a limit, for the chunk that crosses it.
constexpr uint64_t kLimitSlack = 30720;
// Deflate cannot expand data by more than this factor (plus a little), so a
// larger declared size is a malformed entry, not a reason to allocate.
constexpr uint64_t kMaxDeflateRatio = 1032;
// The in-memory mode holds whole entries; larger ones are refused rather
// than allocated.
constexpr uint64_t kMaxMemoryCopy = uint64_t{1} << 30;

constexpr int32_t kCodeInternal = 11;

ErrorResult Failure(const std::string& text, int line) {
  ErrorResult r;
  r.Set(kGroupFileReader, kCodeInternal, text, kSeverityError);
  r.GetErrorStd().SetDetail(__FILE_NAME__, line);
  return r;
}
#define ZIP_FAIL(text) Failure((text), __LINE__)

ErrorResult Success() {
  ErrorResult r;
  r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  return r;
}

bool Failed(const ErrorResult& r) { return r.GetError().GetCode() != kCodeNone; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string NormaliseName(const std::string& name) { return ToForwardSlashes(name); }

// Orders names with ASCII case ignored.
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

bool EndsWithDlf(const std::string& name) {
  return name.size() >= 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".DLF");
}

// Creates the folders of `dir` (a '/'-separated relative name) below `base`
// (ending in '/') one level at a time, private to this user, and appends
// each one it created to `made`, so that exactly those can be removed
// again. A folder already there is used when it is a folder (not a link).
// `known` holds the folders made or checked before (and gets these), so
// the parts of one folder cost no system call after the first.
bool MakeEntryFolders(const std::string& base, const std::string& dir, std::vector<std::string>& made,
                      std::unordered_set<std::string>& known, std::string& reason) {
  std::string path = base;
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) {
      path.append(dir, start, end - start);
      if (known.count(path) != 0) {
        path += '/';
        start = end + 1;
        continue;
      }
      bool created = false;
      if (!platform::MakePrivateSubfolder(path, created, &reason)) {
        reason = Quoted(path) + ": " + reason;
        return false;
      }
      if (created) made.push_back(path);
      known.insert(path);
      path += '/';
    }
    start = end + 1;
  }
  return true;
}

// Removes the folders of `made` that are empty, the deepest first.
void RemoveEmptyFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);  // only when empty
  }
}

// The temporary folders' names: qlv_<pid>_ and six random characters
// (mkdtemp). The process id only tells a person whose folder it is; what
// makes a folder ours is its mark (platform::MarkedFolder), and the name
// only keeps the clean-up from opening every folder of the temporary one.
constexpr const char* kFolderPrefix = "qlv_";
constexpr size_t kRandomLength = 6;
constexpr size_t kMaxIdDigits = 10;

bool AllOf(std::string_view s, bool (*ok)(char)) {
  return std::all_of(s.begin(), s.end(), ok);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool LooksLikeOurFolder(const std::string& name) {
  const std::string_view n(name);
  const size_t prefix = std::strlen(kFolderPrefix);
  if (n.substr(0, prefix) != kFolderPrefix) return false;
  const size_t sep = n.find('_', prefix);
  if (sep == std::string_view::npos || sep == prefix || sep - prefix > kMaxIdDigits) return false;
  const std::string_view rest = n.substr(sep + 1);
  return AllOf(n.substr(prefix, sep - prefix), IsDigit) && rest.size() == kRandomLength && AllOf(rest, IsAlnum);
}

std::atomic<FileArchiveBase::FreeSpaceQuery> gFreeSpaceQuery{nullptr};


}  // namespace

// The archive file opened for one Open and the extractions after it: the
// only way to its bytes. ReadAt answers false unless [offset, offset +
// size) lies inside the file, so no read depends on a seek landing where a
// field said.
class FileArchiveZLib::Input {
 public:
  explicit Input(const std::string& path) : fd_(platform::OpenInputFd(path, &reason_)) {
    if (fd_ >= 0) {
      const off_t end = ::lseek(fd_, 0, SEEK_END);
      if (end >= 0) size_ = static_cast<uint64_t>(end);
    }
  }
  ~Input() {
    if (fd_ >= 0) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Small reads (directory records, headers) come from a window read in
  // one piece, so walking a directory costs one system call per window.
  bool ReadAt(uint64_t offset, void* out, size_t size) {
    if (!platform::RangeFits(offset, size, size_)) return false;
    if (size == 0) return true;
    if (size <= kWindow / 4) {
      if (!(offset >= windowStart_ && offset + size <= windowStart_ + window_.size())) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset));
        window_.resize(n);
        windowStart_ = offset;
        if (!ReadRaw(offset, window_.data(), n)) {
          window_.clear();
          return false;
        }
      }
      std::memcpy(out, window_.data() + (offset - windowStart_), size);
      return true;
    }
    return ReadRaw(offset, out, size);
  }
  // Member data: read as it is, without the window (each byte once).
  bool ReadData(uint64_t offset, void* out, size_t size) {
    return platform::RangeFits(offset, size, size_) && ReadRaw(offset, out, size);
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  bool ReadRaw(uint64_t offset, void* out, size_t size) {
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
      const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  std::string reason_;
  int fd_;
  uint64_t size_ = 0;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
};

// ---------------------------------------------------------------------------
// FileArchiveBase

FileArchiveBase::FileArchiveBase() : tempParent_(platform::TempFolder()) {
  // Named for what it will be; mkdtemp gives the real name on first use.
  tempFolder_ = tempParent_ + (tempParent_.empty() || tempParent_.back() != '/' ? "/" : "") + kFolderPrefix +
                std::to_string(platform::ProcessId()) + "_XXXXXX/";
}

FileArchiveBase::~FileArchiveBase() {
  if (!removeOnDestroy_) {
    // What stays is the caller's now: no clean-up may take it.
    if (folder_) folder_->Unmark();
    return;
  }
  // The remembered files and whatever else the extractions created: files
  // of a failed or forgotten extraction, and folders. Longer paths first,
  // so a folder's contents go before it; a folder that still holds a file
  // of someone else stays.
  std::vector<std::string>& created = createdPaths_;
  for (const std::string& path : extractedFiles_)
    if (!path.empty()) created.push_back(path);
  std::sort(created.begin(), created.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  created.erase(std::unique(created.begin(), created.end()), created.end());
  std::string oursLeft;  // the first of our own that stays, and why
  for (const std::string& path : created) {
    if (path.size() <= tempFolder_.size() || path.compare(0, tempFolder_.size(), tempFolder_) != 0) continue;
    if (!platform::RemoveOwnEntry(path) && oursLeft.empty())
      oursLeft = Quoted(path) + ": " + platform::ErrorText(errno);
  }
  if (!folder_) return;
  if (keepFolder_) {
    folder_->Unmark();
    return;
  }
  std::string reason;
  switch (folder_->RemoveIfEmpty(&reason)) {
    case platform::MarkedFolder::Removal::kRemoved: return;
    case platform::MarkedFolder::Removal::kOthersInside:
      // Only what someone else put there: no longer only ours, so it stays
      // without the mark and no clean-up takes that away.
      if (oursLeft.empty()) {
        folder_->Unmark();
        return;
      }
      break;
    case platform::MarkedFolder::Removal::kFailed:
      if (oursLeft.empty()) oursLeft = reason;
      break;
  }
  // Something of ours could not be removed (a failed disk, a busy file):
  // the folder keeps its mark, so that the next run's clean-up finishes
  // once this object's lock is gone.
  const std::string folder = tempFolder_.substr(0, tempFolder_.size() - 1);
  GetTrace().TraceWarning("the temporary folder '%s' could not be removed (%s): the next run removes it",
                          folder.c_str(), oursLeft.c_str());
  NoteFailure("The temporary folder '" + folder + "' could not be removed (" + oursLeft +
              "): the next run removes it");
}

size_t FileArchiveBase::RemoveStaleFolders(const std::string& parent) {
  return platform::RemoveAbandonedFolders(parent, LooksLikeOurFolder);
}

void FileArchiveBase::RemoveStaleFoldersOnce() {
  static std::once_flag staleRemoved;
  std::call_once(staleRemoved, [] {
    const std::string parent = platform::TempFolder();
    const size_t removed = RemoveStaleFolders(parent);
    if (removed != 0)
      GetTrace().TraceInfo("removed %zu temporary folders of ended runs in '%s'", removed, parent.c_str());
  });
}

bool FileArchiveBase::EnsureTempFolder() {
  if (folder_) return true;
  RemoveStaleFoldersOnce();
  std::string reason;
  auto marked = std::make_unique<platform::MarkedFolder>();
  const std::string folder =
      marked->Create(tempParent_, kFolderPrefix + std::to_string(platform::ProcessId()) + "_", &reason);
  if (folder.empty()) {
    GetTrace().TraceError("cannot create a temporary folder in '%s': %s", tempParent_.c_str(), reason.c_str());
    tempFolderFailure_ = "ZLib: Error creating temporary target directory in " + Quoted(tempParent_) + ": " + reason;
    return false;
  }
  if (!marked->Marked())
    GetTrace().TraceWarning("the temporary folder '%s' could not be locked: it is not removed if this run is killed",
                            folder.c_str());
  folder_ = std::move(marked);
  tempFolder_ = folder + "/";
  return true;
}

void FileArchiveBase::RemoveWithEmptyParents(const std::string& path) const {
  // Only what lies inside our own folder is ever removed.
  if (path.size() <= tempFolder_.size() || path.compare(0, tempFolder_.size(), tempFolder_) != 0) return;
  std::error_code ec;
  fs::remove(path, ec);
  const std::string stop = tempFolder_.substr(0, tempFolder_.size() - 1);
  fs::path folder = fs::path(path).parent_path();
  while (folder.string().size() > stop.size()) {
    if (EqualsNoCase(folder.string(), stop)) break;
    if (!fs::remove(folder, ec) || ec) break;  // not empty, or gone
    folder = folder.parent_path();
  }
}

ErrorResult FileArchiveBase::Unzip(const std::string& name, uint32_t limit) {
  const std::string normalised = NormaliseName(name);
  ErrorResult result = Extract(normalised, limit);
  const IError& e = result.GetError();
  const bool failure = e.GetCode() != kCodeNone && e.GetCode() != kCodeUndefined &&
                       e.GetSeverity() != kSeverityInfo && e.GetSeverity() != kSeverityWarning;
  if (!inMemory_ && !failure) extractedFiles_.push_back(GetExtractedPath(normalised));
  return result;
}

FileArchiveBase::FreeSpaceQuery FileArchiveBase::SetFreeSpaceQuery(FreeSpaceQuery query) {
  return gFreeSpaceQuery.exchange(query);
}

bool FileArchiveBase::QueryFreeSpace(const std::string& folder, uint64_t& available) {
  if (const FreeSpaceQuery query = gFreeSpaceQuery.load()) return query(folder, available);
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (ec) return false;
  available = space.available;
  return true;
}

ErrorResult FileArchiveBase::CheckFreeSpace(const std::vector<std::string>& names) {
  if (inMemory_) return Success();
  const uint64_t needed = BytesToExtract(names);
  if (needed == 0) return Success();
  // A folder that cannot be made is the reason then, not the free space of
  // a file system nothing could be written to anyway.
  if (!EnsureTempFolder()) return ZIP_FAIL(tempFolderFailure_);
  uint64_t available = 0;
  if (!QueryFreeSpace(tempFolder_, available) || available > needed) return Success();
  return ZIP_FAIL("not enough free space in " + tempParent_ + ": " + std::to_string(needed) + " bytes needed, " +
                  std::to_string(available) + " bytes free");
}

ZipFileKind FileArchiveBase::ClassifyZipFile(const std::string& path, std::string* reason) {
  if (path.empty()) {
    if (reason != nullptr) *reason = platform::ErrorText(ENOENT);
    return ZipFileKind::kMissing;
  }
  std::string why;
  const int fd = platform::OpenInputFd(path, &why);
  if (fd < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    if (reason != nullptr) *reason = why;
    return missing ? ZipFileKind::kMissing : ZipFileKind::kUnreadable;
  }
  uint8_t sig[4];
  ssize_t got = 0;
  do {
    got = ::pread(fd, sig, sizeof sig, 0);
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (got < 0) {
    if (reason != nullptr) *reason = platform::ErrorText(error);
    return ZipFileKind::kUnreadable;
  }
  return got == sizeof sig && LoadLE32(sig) == kLocalSig ? ZipFileKind::kZip : ZipFileKind::kNotZip;
}

int FileArchiveBase::IsZipFile(const std::string& path) {
  return ClassifyZipFile(path) == ZipFileKind::kZip ? 1 : 0;
}

// ---------------------------------------------------------------------------
// FileArchiveZLib: reading the directories

ErrorResult FileArchiveZLib::CheckArchivePath() const {
  if (archivePath_.empty()) return ZIP_FAIL("ZLib: No Zip-Filename defined");
  std::error_code ec;
  if (!fs::exists(archivePath_, ec)) return ZIP_FAIL("ZLib: Zip-File " + Quoted(archivePath_) + " not exists");
  return Success();
}

FileArchiveZLib::FileArchiveZLib() = default;
FileArchiveZLib::~FileArchiveZLib() = default;

void FileArchiveZLib::Clear() {
  entries_.clear();
  byName_.clear();
  input_.reset();
}

ErrorResult FileArchiveZLib::Open(const std::string& path) {
  Clear();
  archivePath_ = path;
  cdOffset_ = 0;
  entryCount_ = 0;
  ErrorResult check = CheckArchivePath();
  if (Failed(check)) return check;
  auto input = std::make_unique<Input>(archivePath_);
  Input& in = *input;
  if (!in.IsOpen()) return ZIP_FAIL("ZLib: Error open file " + Quoted(archivePath_));

  ErrorResult r = ReadEndRecord(in);
  if (Failed(r)) {
    GetTrace().TraceError("Read end of central directory record failed, %s", r.GetError().GetText());
    return r;
  }
  r = ReadCentralDirectory(in);
  if (Failed(r)) {
    GetTrace().TraceError("Read central directory failed, %s", r.GetError().GetText());
    return r;
  }
  r = ReadLocalHeaders(in);
  if (Failed(r)) {
    GetTrace().TraceError("Read local file header failed, %s", r.GetError().GetText());
    return r;
  }
  input_ = std::move(input);
  return Success();
}

ErrorResult FileArchiveZLib::ReadEndRecord(Input& in) {
  const uint64_t size = in.Size();
  if (size < kEndRecordSize) return ZIP_FAIL("ZLib: Error reading Zip-File structur  " + Quoted(archivePath_));
  const uint64_t window = std::min(size, kEndSearchWindow);
  std::vector<uint8_t> tail(static_cast<size_t>(window));
  if (!in.ReadAt(size - window, tail.data(), tail.size()))
    return ZIP_FAIL("ZLib: Error reading Zip-File structur  " + Quoted(archivePath_));

  // Backwards from the last possible place. A signature counts only when
  // the record's comment ends exactly at the end of the file; a comment
  // may itself contain the signature bytes, so a mismatch goes on looking.
  bool sawBroken = false;
  uint64_t d = kEndRecordSize;
  const uint8_t* rec = nullptr;
  for (; d <= window; ++d) {
    const uint8_t* p = tail.data() + (window - d);
    if (LoadLE32(p) != kEndSig) continue;
    if (LoadLE16(p + 20) == d - kEndRecordSize) {
      rec = p;
      break;
    }
    sawBroken = true;
  }
  if (rec == nullptr) {
    if (sawBroken) return ZIP_FAIL("ZLib: Zip-File structur broken " + Quoted(archivePath_));
    // The search ran into the start of a file shorter than the window.
    if (window < kEndSearchWindow)
      return ZIP_FAIL("ZLib: Error reading Zip-File structur  " + Quoted(archivePath_));
    return ZIP_FAIL("ZLib: Zip-File structur unknown " + Quoted(archivePath_));
  }
  const uint16_t count16 = LoadLE16(rec + 8);
  const uint32_t cdSize32 = LoadLE32(rec + 12);
  const uint32_t cdOffset32 = LoadLE32(rec + 16);
  entryCount_ = count16;
  cdOffset_ = cdOffset32;
  if (count16 == 0xFFFF || cdOffset32 == kMax32 || cdSize32 == kMax32) {
    ErrorResult r = ReadZip64(in, size - d, count16 == 0xFFFF, cdOffset32 == kMax32);
    if (Failed(r)) {
      GetTrace().TraceError("Could not read zip64 end of directory record");
      return r;
    }
  }
  return Success();
}

ErrorResult FileArchiveZLib::ReadZip64(Input& in, uint64_t endRecordPos, bool countOverflow, bool offsetOverflow) {
  // The locator sits right before the end record.
  if (endRecordPos < kLocatorSize) {
    GetTrace().TraceError("failed to read zip64 end of directory locator");
    return ZIP_FAIL("ZLib: Error seeking to Zip-File zip64 locator " + Quoted(archivePath_));
  }
  uint8_t loc[kLocatorSize];
  if (!in.ReadAt(endRecordPos - kLocatorSize, loc, sizeof loc)) {
    GetTrace().TraceError("failed to read zip64 end of directory locator");
    return ZIP_FAIL("Could not read zip64 end of directory locator");
  }
  if (LoadLE32(loc) != kZip64LocatorSig) {
    GetTrace().TraceError("failed to read zip64 end of directory locator");
    return ZIP_FAIL("Corrupt signature/corrupt offset in zip64 locator");
  }
  const uint64_t recordOffset = LoadLE64(loc + 8);
  if (recordOffset > in.Size())
    return ZIP_FAIL("ZLib: Error seeking to Zip-File zip64 end of directory " + Quoted(archivePath_));
  uint8_t rec[kZip64EndSize];
  if (!in.ReadAt(recordOffset, rec, sizeof rec)) return ZIP_FAIL("Could not read zip64 end of directory record");
  if (LoadLE32(rec) != kZip64EndSig) return ZIP_FAIL("Corrupt signature in zip64 end of directory record");
  if (countOverflow) entryCount_ = LoadLE64(rec + 24);
  if (offsetOverflow) cdOffset_ = LoadLE64(rec + 48);
  return Success();
}

ErrorResult FileArchiveZLib::ReadCentralDirectory(Input& in) {
  if (cdOffset_ > in.Size())
    return ZIP_FAIL("ZLib: Error seeking to first file header of Zip-File Header " + Quoted(archivePath_));
  uint64_t pos = cdOffset_;
  std::vector<uint8_t> extra;
  // Every record takes at least 46 bytes, so the loop ends at the end of
  // the file whatever count the end record claims.
  for (uint64_t i = 0; i < entryCount_; ++i) {
    uint8_t h[kCentralHeaderSize];
    if (!in.ReadAt(pos, h, sizeof h)) break;
    if (LoadLE32(h) != kCentralSig) {
      pos += kCentralHeaderSize;  // skipped; the next read follows it
      continue;
    }
    const uint16_t nameLen = LoadLE16(h + 28);
    const uint16_t extraLen = LoadLE16(h + 30);
    const uint16_t commentLen = LoadLE16(h + 32);
    ZipEntry e;
    e.name.resize(nameLen);
    extra.resize(extraLen);
    if (!in.ReadAt(pos + kCentralHeaderSize, e.name.data(), nameLen) ||
        !in.ReadAt(pos + kCentralHeaderSize + nameLen, extra.data(), extraLen) ||
        !platform::RangeFits(pos + kCentralHeaderSize + nameLen + extraLen, commentLen, in.Size()))
      break;
    // Some archivers write the folder separators as '\\'; every name is
    // looked up and extracted with '/'.
    e.name = NormaliseName(e.name);
    pos += uint64_t{kCentralHeaderSize} + nameLen + extraLen + commentLen;
    e.crc32 = LoadLE32(h + 16);
    e.compressedSize = LoadLE32(h + 20);
    e.uncompressedSize = LoadLE32(h + 24);
    e.localOffset = LoadLE32(h + 42);
    const bool bigU = e.uncompressedSize == kMax32;
    const bool bigC = e.compressedSize == kMax32;
    const bool bigO = e.localOffset == kMax32;
    if (bigU || bigC || bigO) {
      // Zip64 extended information: fields of (ID, size, data); the values
      // are present only for the fields that overflow, in this order.
      const size_t needed = 8u * ((bigU ? 1 : 0) + (bigC ? 1 : 0) + (bigO ? 1 : 0));
      size_t p = 0;
      bool found = false;
      while (p + 4 <= extra.size()) {
        const uint16_t id = LoadLE16(extra.data() + p);
        const uint16_t sz = LoadLE16(extra.data() + p + 2);
        if (id == 0x0001) {
          found = true;
          // The values must lie inside both the field and the extra data.
          const size_t avail = std::min<size_t>(sz, extra.size() - p - 4);
          if (avail < needed) return ZIP_FAIL("Invalid zip64 extra field found in extended information");
          platform::ByteCursor c(extra.data() + p + 4, avail);
          if (bigU) c.ReadLE64(e.uncompressedSize);
          if (bigC) c.ReadLE64(e.compressedSize);
          if (bigO) c.ReadLE64(e.localOffset);
          break;
        }
        p += 4u + sz;  // always forward by at least the field's head
      }
      if (!found) return ZIP_FAIL("No zip64 extra field found in extended information");
    }
    entries_.push_back(std::move(e));
  }
  if (entries_.size() != entryCount_)
    return ZIP_FAIL("ZLib: Zip-File directory count diverge " + Quoted(archivePath_) + " " +
                    std::to_string(entryCount_) + " != " + std::to_string(entries_.size()));
  byName_.resize(entries_.size());
  for (size_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
  // Stable: entries of one name keep their directory order.
  std::stable_sort(byName_.begin(), byName_.end(),
                   [this](size_t a, size_t b) { return LessNoCase(entries_[a].name, entries_[b].name); });
  return Success();
}

ErrorResult FileArchiveZLib::ReadLocalHeaders(Input& in) {
  for (ZipEntry& e : entries_) {
    uint8_t h[kLocalHeaderSize];
    e.localValid = false;
    // An unreadable local header is not an error here; extracting such an
    // entry fails.
    if (!in.ReadAt(e.localOffset, h, sizeof h) || LoadLE32(h) != kLocalSig) continue;
    e.method = LoadLE16(h + 8);
    if (e.method != 0 && e.method != 8)
      return ZIP_FAIL("ZLib: Zip-File contains unsupported Compression-Method " + std::to_string(e.method) + "(" +
                      CompressionMethodName(e.method) + ")");
    e.dataOffset = e.localOffset + kLocalHeaderSize + LoadLE16(h + 26) + LoadLE16(h + 28);
    e.localValid = true;
  }
  return Success();
}

// ---------------------------------------------------------------------------
// FileArchiveZLib: queries

std::vector<std::string> FileArchiveZLib::GetEntryNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const ZipEntry& e : entries_) names.push_back(e.name);
  return names;
}

std::span<const size_t> FileArchiveZLib::FindAllNoCase(const std::string& name) const {
  const auto [from, to] = std::equal_range(
      byName_.begin(), byName_.end(), name,
      [this](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, size_t>) {
          return LessNoCase(entries_[a].name, b);
        } else {
          return LessNoCase(a, entries_[b].name);
        }
      });
  return {from, to};
}

size_t FileArchiveZLib::FindExact(std::span<const size_t> all, const std::string& name) const {
  for (size_t i : all)
    if (entries_[i].name == name) return i;
  return kNone;
}

size_t FileArchiveZLib::Find(const std::string& name) const {
  const std::span<const size_t> all = FindAllNoCase(name);
  if (all.empty()) return kNone;
  const size_t exact = FindExact(all, name);
  return exact != kNone ? exact : all.front();
}

bool FileArchiveZLib::GetEntrySize(const std::string& name, const uint8_t*& data, uint64_t& size) const {
  auto answers = [&](const ZipEntry& e) {
    if (e.extracted) {
      data = e.memory.empty() ? nullptr : e.memory.data();
      size = e.uncompressedSize;
      return true;
    }
    if (!e.memory.empty()) {
      data = e.memory.data();
      size = e.filled;
      return true;
    }
    return false;
  };
  const std::string wanted = NormaliseName(name);
  const std::span<const size_t> all = FindAllNoCase(wanted);
  if (const size_t exact = FindExact(all, wanted); exact != kNone && answers(entries_[exact])) return true;
  for (size_t i : all)
    if (answers(entries_[i])) return true;
  return false;
}

std::string FileArchiveZLib::GetExtractedPath(const std::string& name) const {
  const std::string wanted = NormaliseName(name);
  const std::span<const size_t> all = FindAllNoCase(wanted);
  if (const size_t exact = FindExact(all, wanted); exact != kNone && entries_[exact].extracted)
    return entries_[exact].extractedPath;
  for (size_t i : all)
    if (entries_[i].extracted) return entries_[i].extractedPath;
  return {};
}

std::string FileArchiveZLib::GetEntryDir(const std::string& name) const {
  const std::string n = NormaliseName(name);
  const size_t slash = n.rfind('/');
  return slash == std::string::npos ? std::string() : n.substr(0, slash);
}

bool FileArchiveZLib::GetDeclaredSize(const std::string& name, uint64_t& size) const {
  const size_t i = Find(NormaliseName(name));
  if (i == kNone) return false;
  size = entries_[i].uncompressedSize;
  return true;
}

uint64_t FileArchiveZLib::BytesToExtract(const std::vector<std::string>& names) const {
  std::unordered_set<size_t> counted;
  uint64_t sum = 0;
  for (const std::string& name : names) {
    const size_t i = Find(NormaliseName(name));
    if (i == kNone || entries_[i].extracted || !counted.insert(i).second) continue;
    const uint64_t size = entries_[i].uncompressedSize;
    sum = size > UINT64_MAX - sum ? UINT64_MAX : sum + size;  // forged sizes must not wrap
  }
  return sum;
}

// ---------------------------------------------------------------------------
// FileArchiveZLib: extraction

ErrorResult FileArchiveZLib::Extract(const std::string& name, uint32_t limit) {
  // The archive kept open since Open is read whatever became of its name.
  if (!input_) {
    ErrorResult check = CheckArchivePath();
    if (Failed(check)) return check;
  }
  if (platform::InterruptRequested()) return ZIP_FAIL("interrupted");
  if (!inMemory_ && !EnsureTempFolder()) return ZIP_FAIL(tempFolderFailure_);
  if (!input_) {
    auto input = std::make_unique<Input>(archivePath_);
    if (!input->IsOpen()) return ZIP_FAIL("ZLib: Error open file " + Quoted(archivePath_));
    input_ = std::move(input);
  }

  const size_t index = Find(name);
  const bool extracting = index != kNone && !entries_[index].extracted;
  // A full extraction of a data file is done with the one before it: that
  // one is forgotten (its file stays until the clean-up), so that
  // extracting it again rewrites it. Only an entry before the requested
  // one in the directory counts as before it.
  if (limit == 0 && EndsWithDlf(lastFullExtraction_)) {
    for (size_t i : FindAllNoCase(lastFullExtraction_))
      if (i != index && (!extracting || i < index) && entries_[i].extracted) Release(entries_[i]);
  }
  if (!extracting) return Success();
  ErrorResult r = ExtractEntry(*input_, index, name, limit);
  if (Failed(r)) return r;
  if (limit == 0 && EndsWithDlf(name)) {
    for (size_t i : FindAllNoCase(name))
      if (i > index && entries_[i].extracted) Release(entries_[i]);
  }
  return Success();
}

void FileArchiveZLib::Release(ZipEntry& e) {
  e.extracted = false;
  e.memory.clear();
  e.memory.shrink_to_fit();
  e.filled = 0;
}

ErrorResult FileArchiveZLib::ExtractEntry(Input& in, size_t index, const std::string& requested, uint32_t limit) {
  ZipEntry& e = entries_[index];
  auto fail = [&](ErrorResult r) {
    GetTrace().TraceError("failed to extract %s, %s", requested.c_str(), r.GetError().GetText());
    return r;
  };
  const std::string relative = NormaliseName(requested);
  if (!inMemory_ && (!IsContainedName(relative) || relative.find('\0') != std::string::npos))
    return fail(ZIP_FAIL("ZLib: Zip-File entry name refused " + Quoted(e.name)));
  // A declared size that deflate cannot reach is malformed; refusing it
  // here keeps a forged size from driving an allocation or a disk check.
  const uint64_t ratio = e.method == 0 ? 1 : kMaxDeflateRatio;
  if (e.uncompressedSize > e.compressedSize * ratio + (e.method == 0 ? 0 : 1024))
    return fail(ZIP_FAIL("ZLib: Zip-File '" + e.name + "' -> sizes inconsistent"));
  if (!inMemory_) {
    uint64_t available = 0;
    if (QueryFreeSpace(tempFolder_, available) && available <= e.uncompressedSize)
      return ZIP_FAIL("ZLib: not enougth free disk space ");
  }
  if (limit == 0) lastFullExtraction_ = requested;
  if (!e.localValid) return fail(ZIP_FAIL("ZLib: Error reading local file header " + Quoted(e.name)));
  if (!platform::RangeFits(e.dataOffset, 0, in.Size()))
    return ZIP_FAIL("ZLib: Error seeking to Zip-File data " + Quoted(archivePath_));
  // Member data cut off by the end of the archive: known before anything
  // is written or allocated.
  if (!platform::RangeFits(e.dataOffset, e.compressedSize, in.Size()))
    return fail(ZIP_FAIL("ZLib: Error reading Zip-File data " + Quoted(archivePath_)));

  // Where the output goes: a file below the temporary folder, or memory.
  int out = -1;  // the target file
  std::string target;
  uint64_t capacity = 0;
  if (inMemory_) {
    capacity = limit != 0 ? uint64_t{limit} + kLimitSlack : e.uncompressedSize;
    e.memory.clear();
    e.memory.shrink_to_fit();
    e.filled = 0;
    if (capacity > kMaxMemoryCopy) return fail(ZIP_FAIL("ZLib: Error memory reservation Zip-File '" + e.name + "'"));
    try {
      e.memory.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
      return fail(ZIP_FAIL("ZLib: Error memory reservation Zip-File '" + e.name + "'"));
    }
  } else {
    // The requested name (with '/' folders) names the target, so the file
    // on disk carries the name its reader asks for on this case-sensitive
    // file system. Only this entry's own earlier copy (a data file
    // extracted again) is replaced; the exclusive creation below refuses
    // whatever else has the name, such as another entry's file.
    target = tempFolder_ + relative;
    if (e.extractedPath == target) {
      std::error_code ec;
      fs::remove(target, ec);
      e.extractedPath.clear();
    }
    std::vector<std::string> made;
    std::string reason;
    const std::string dir = GetEntryDir(requested);
    const bool foldersMade = dir.empty() || MakeEntryFolders(tempFolder_, dir, made, knownFolders_, reason);
    for (const std::string& folder : made) NoteCreated(folder);
    // Exclusive and never through a link: whatever has this name already
    // (a folder made for another entry, anything planted) stays as it is.
    out = foldersMade ? platform::CreateFileExclusive(target, 0600, &reason) : -1;
    if (out < 0) {
      // E.g. a directory entry asked for by name: its folder is made, the
      // file cannot be.
      RemoveEmptyFolders(made);
      knownFolders_.clear();  // some may be gone now
      return fail(ZIP_FAIL("ZLib: Error creating target file " + Quoted(target) + ": " + reason));
    }
    NoteCreated(target);
  }

  z_stream zs{};
  const bool deflated = e.method == 8;
  if (deflated && inflateInit2(&zs, -15) != Z_OK) {
    if (out >= 0) {
      ::close(out);
      RemoveWithEmptyParents(target);
    }
    return fail(ZIP_FAIL("ZLib: Error initialize Zip-File '" + e.name + "'"));
  }

  std::unique_ptr<uint8_t[]> inBuf(new uint8_t[kChunk]);
  std::unique_ptr<uint8_t[]> outBuf(new uint8_t[kChunk]);
  uint64_t used = 0;
  uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool streamEnd = false;
  bool stoppedAtLimit = false;
  ErrorResult error;
  bool failed = false;
  // Appends output to the file or the memory copy; false stops the loop
  // (failed, or a limited copy that is full). Nothing is ever written past
  // the declared size: a longer stream is a damaged entry.
  auto emit = [&](const uint8_t* p, size_t n) {
    if (n == 0) return true;
    if (inMemory_ && limit != 0 && produced + n > capacity) {
      n = static_cast<size_t>(capacity - produced);  // the rest is not wanted
      stoppedAtLimit = true;
    } else if (produced + n > e.uncompressedSize) {
      error = ZIP_FAIL("ZLib: Zip-File '" + e.name + "' -> more data than declared");
      failed = true;
      return false;
    }
    crc = crc32_z(crc, p, n);
    if (out >= 0) {
      if (!platform::WriteAll(out, p, n)) {
        error = ZIP_FAIL("ZLib: Error writing target file " + Quoted(target) + ": " + platform::ErrorText(errno));
        failed = true;
        return false;
      }
    } else {
      std::copy(p, p + n, e.memory.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    produced += n;
    return !stoppedAtLimit;
  };

  while (!failed && !stoppedAtLimit && used < e.compressedSize && !streamEnd) {
    // A large member takes a while: a stop request ends it here.
    if (platform::InterruptRequested()) {
      error = ZIP_FAIL("interrupted");
      failed = true;
      break;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, e.compressedSize - used));
    if (!in.ReadData(e.dataOffset + used, inBuf.get(), n)) {
      error = ZIP_FAIL("ZLib: Error reading Zip-File data " + Quoted(archivePath_));
      failed = true;
      break;
    }
    used += n;
    if (!deflated) {
      emit(inBuf.get(), n);
    } else {
      zs.next_in = inBuf.get();
      zs.avail_in = static_cast<uInt>(n);
      do {
        zs.next_out = outBuf.get();
        zs.avail_out = static_cast<uInt>(kChunk);
        const int r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR || r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR) {
          error = ZIP_FAIL("ZLib: Zip-File '" + e.name + "' -> state not clobbered");
          failed = true;
          break;
        }
        if (!emit(outBuf.get(), kChunk - zs.avail_out)) break;
        if (r == Z_STREAM_END) {
          streamEnd = true;
          break;
        }
      } while (zs.avail_out == 0);
    }
    if (!failed && limit != 0 && inMemory_ && (deflated ? produced > limit : produced >= limit))
      stoppedAtLimit = true;
  }
  if (deflated) inflateEnd(&zs);
  if (!failed && !stoppedAtLimit) {
    // The entry is whole only with its declared size and CRC-32.
    if (produced != e.uncompressedSize || static_cast<uint32_t>(crc) != e.crc32) {
      error = ZIP_FAIL("ZLib: Zip-File '" + e.name + "' -> size or CRC-32 mismatch");
      failed = true;
    }
  }
  if (out >= 0 && ::close(out) != 0 && !failed) {
    error = ZIP_FAIL("ZLib: Error writing target file " + Quoted(target) + ": " + platform::ErrorText(errno));
    failed = true;
  }
  if (failed) {
    if (!target.empty()) {
      RemoveWithEmptyParents(target);  // no partial file stays, nor the folders it emptied
      knownFolders_.clear();
    }
    e.memory.clear();
    e.filled = 0;
    return fail(error);
  }
  if (inMemory_) {
    e.filled = produced;
    e.extracted = !stoppedAtLimit;
  } else {
    e.extracted = true;
    e.extractedPath = target;
  }
  return Success();
}

const char* CompressionMethodName(uint32_t method) {
  switch (method) {
    case 0: return "No Compression";
    case 8: return "Deflate(zlib)";
    case 9: return "Deflate64(zlib)";
    case 12: return "BZIP2";
    case 14: return "LZMA (EFS)";
    case 18: return "IBM TERSE(New)";
    case 19: return "IBM LZ77 z";
    case 96: return "Lpeg";
    case 97: return "WavPack";
    case 98: return "PPMd Rev 1";
    default: return "unknown";
  }
}

}  // namespace qlv::Files
