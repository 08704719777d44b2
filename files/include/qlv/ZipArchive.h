// Zip archive reader: FileArchiveBase owns the private temporary folder, the
// archive path and the list of extracted files to remove; FileArchiveZLib
// reads the zip format (stored and deflated entries, zip64 records) and
// extracts entries into that folder, or into memory.
//
// Every archive access goes through one bounds check against the archive's
// size; the end record is searched for within the last 65557 bytes only.
// Entry names are taken with '\' turned into '/' when the central directory
// is read. Names that are absolute, carry a drive prefix or contain a ".."
// component are never extracted, so nothing is written or deleted outside
// the temporary folder. Extracted data is checked against the entry's size
// and CRC-32; a failed extraction removes its partial file.
//
// Looking a name up: the entry stored under exactly that name wins; only
// when there is none, the first entry whose name differs in case alone.
// The entries are indexed by both, so a lookup does not walk the directory
// (a recording may have tens of thousands of parts).
//
// The temporary folder is created on the first extraction to disk, with a
// random name qlv_<process id>_XXXXXX (mkdtemp: exclusive, mode 0700), and
// marked as this object's own for its whole life (platform::MarkedFolder:
// a marker file ".qlv-owner" inside, locked while the object lives); files
// are created in it exclusively, never through a link, mode 0600, and no
// extraction replaces a file that another entry produced (nor the marker).
// The first folder a process creates also removes the folders that runs of
// this user left when they were killed: only folders of that name pattern
// that carry the mark and whose lock no one holds, whatever process id
// their name shows. Every file and folder an extraction creates is
// remembered; the destructor removes them all, and the folder itself,
// whatever failed on the way. A file someone else put there keeps its
// folders, and the folder then loses its mark: it is left to the user. One
// of ours that could not be removed (a failed disk, a busy file) keeps the
// folder's mark, so that the next run's clean-up finishes the removal, and
// a failure note says so. An extraction that fails leaves nothing of itself
// behind; one that is interrupted (platform::InterruptRequested) fails with
// the text "interrupted". A temporary folder that cannot be made (or whose
// mark cannot be written) fails with a text naming the folder it was to be
// made in and the reason.
//
// Results: failures carry group FileReader, code Internal (11), severity
// Error, a text naming what failed and the source position as detail;
// success is group FileReader, code 0.
//
// Thread safety: an archive object is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "qlv/ErrorResult.h"

namespace qlv::platform {
class MarkedFolder;
}

namespace qlv::Files {

// How a file given as an archive looks from outside.
enum class ZipFileKind {
  kZip,         // begins with a local file header
  kMissing,     // no file of that name (or an empty name)
  kNotZip,      // a readable regular file that begins with anything else
  kUnreadable,  // not a regular file, or cannot be opened
};

class FileArchiveBase {
 public:
  FileArchiveBase();
  virtual ~FileArchiveBase();
  FileArchiveBase(const FileArchiveBase&) = delete;
  FileArchiveBase& operator=(const FileArchiveBase&) = delete;

  virtual ErrorResult Open(const std::string& path) = 0;
  virtual void Clear() = 0;
  virtual std::vector<std::string> GetEntryNames() const = 0;
  // Memory copy (null after an extraction to disk) and size of the first
  // entry of that name (normalised; exact name first, then case ignored)
  // that is extracted or holds a memory copy; false when there is none.
  virtual bool GetEntrySize(const std::string& name, const uint8_t*& data, uint64_t& size) const = 0;
  // Path of the file extracted for the entry of that name (exact name
  // first, then case ignored); empty when there is none.
  virtual std::string GetExtractedPath(const std::string& name) const = 0;
  // The normalised name up to its last '/'; empty without one.
  virtual std::string GetEntryDir(const std::string& name) const = 0;
  // Extracts the entry this name finds ('\' is not turned into '/' here):
  // the one of exactly this name, else the first whose name differs in case
  // only. limit 0: complete extraction; otherwise the in-memory mode stops
  // after about limit bytes. A name the archive lacks succeeds and extracts
  // nothing.
  virtual ErrorResult Extract(const std::string& name, uint32_t limit) = 0;
  // The declared (uncompressed) size of the entry that Unzip(name) would
  // extract; false when the archive has none of that name.
  virtual bool GetDeclaredSize(const std::string& name, uint64_t& size) const = 0;
  // The declared sizes of the distinct entries that Unzip of these names
  // would extract, those extracted already left out.
  virtual uint64_t BytesToExtract(const std::vector<std::string>& names) const = 0;

  // Normalises the name, extracts it and remembers the file for clean-up.
  ErrorResult Unzip(const std::string& name, uint32_t limit);
  // Fails, before anything is extracted, when the temporary folder's file
  // system has no room for all of these entries together ("not enough free
  // space in <folder>: <n> bytes needed, <m> bytes free"), or when the
  // temporary folder cannot be created. Success in the in-memory mode,
  // with nothing to extract and when the free space cannot be learnt.
  ErrorResult CheckFreeSpace(const std::vector<std::string>& names);

  // 1 when the file begins with a local file header signature, else 0.
  static int IsZipFile(const std::string& path);
  // The same, telling a missing file from one that is no archive; `reason`
  // gets the system's text for a file that cannot be read.
  static ZipFileKind ClassifyZipFile(const std::string& path, std::string* reason = nullptr);

  // The free space of the file system of a folder, for the checks before
  // an extraction; false when it cannot be learnt. Replaceable for tests
  // (null restores the system's answer); answers the previous one.
  using FreeSpaceQuery = bool (*)(const std::string& folder, uint64_t& available);
  static FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query);

  // Removes the folders qlv_<digits>_<6 letters or digits> directly inside
  // `parent` that belong to this user, carry the mark of a temporary folder
  // and whose lock no one holds: folders of runs that ended without
  // removing them; and those a run killed before it wrote its mark left
  // (private, and empty or holding only an empty marker whose lock is
  // free). Other unmarked folders (an empty one others may enter too),
  // held locks, links and other names are left alone. Done once per process before its first temporary folder is
  // made; answers the number removed.
  static size_t RemoveStaleFolders(const std::string& parent);
  // RemoveStaleFolders on the temporary folder ($TMPDIR), once per process:
  // the program asks at its start, every archive before its first folder.
  static void RemoveStaleFoldersOnce();

  // Absolute, ending in '/'. Before the folder exists it shows the pattern
  // of the name it will get (qlv_<pid>_XXXXXX).
  const std::string& GetTempFolder() const { return tempFolder_; }
  const std::string& GetArchivePath() const { return archivePath_; }
  const std::vector<std::string>& GetExtractedFiles() const { return extractedFiles_; }
  void SetInMemory(bool inMemory) { inMemory_ = inMemory; }
  bool IsInMemory() const { return inMemory_; }
  // Keeping the folder, or everything, at the end also takes its mark
  // away: what stays is the caller's, and no clean-up removes it.
  void SetKeepFolder(bool keep) { keepFolder_ = keep; }
  void SetRemoveOnDestroy(bool remove) { removeOnDestroy_ = remove; }

 protected:
  // Creates the temporary folder on first use; false with
  // tempFolderFailure_ set.
  bool EnsureTempFolder();
  // Deletes `path` (when it lies inside the temporary folder) and then the
  // folders above it that became empty, up to the temporary folder.
  void RemoveWithEmptyParents(const std::string& path) const;
  // Remembers a file or folder that an extraction created, for the clean-up.
  void NoteCreated(const std::string& path) { createdPaths_.push_back(path); }
  static bool QueryFreeSpace(const std::string& folder, uint64_t& available);

  bool removeOnDestroy_ = true;
  bool keepFolder_ = false;
  std::string archivePath_;
  bool inMemory_ = false;
  std::string tempParent_;  // the system's temporary folder, without '/'
  std::string tempFolder_;
  // Why the temporary folder could not be made: the folder it was to be
  // made in, and the reason.
  std::string tempFolderFailure_;
  // The temporary folder and its mark, once created.
  std::unique_ptr<platform::MarkedFolder> folder_;
  std::vector<std::string> extractedFiles_;
  // Every file and folder an extraction created below the temporary folder,
  // also those of extractions that failed or that Unzip did not remember
  // (a path made twice is listed twice, which does no harm).
  std::vector<std::string> createdPaths_;
  // Folders below the temporary folder known to exist (made or checked).
  std::unordered_set<std::string> knownFolders_;
};

class FileArchiveZLib : public virtual FileArchiveBase {
 public:
  FileArchiveZLib();
  ~FileArchiveZLib() override;

  ErrorResult Open(const std::string& path) override;
  void Clear() override;
  std::vector<std::string> GetEntryNames() const override;
  bool GetEntrySize(const std::string& name, const uint8_t*& data, uint64_t& size) const override;
  std::string GetExtractedPath(const std::string& name) const override;
  std::string GetEntryDir(const std::string& name) const override;
  ErrorResult Extract(const std::string& name, uint32_t limit) override;
  bool GetDeclaredSize(const std::string& name, uint64_t& size) const override;
  uint64_t BytesToExtract(const std::vector<std::string>& names) const override;

  // Central-directory offset and entry count of the opened archive.
  uint64_t GetDirectoryOffset() const { return cdOffset_; }
  uint64_t GetEntryCount() const { return entryCount_; }

 private:
  struct ZipEntry {
    std::string name;             // as stored, '\' turned into '/'
    uint16_t method = 0;          // from the local header
    uint32_t crc32 = 0;           // from the central directory
    uint64_t localOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t dataOffset = 0;      // valid with localValid
    bool localValid = false;      // the local header was read and matched
    bool extracted = false;
    std::string extractedPath;
    std::vector<uint8_t> memory;  // in-memory mode only
    uint64_t filled = 0;
  };
  class Input;
  static constexpr size_t kNone = ~size_t{0};

  ErrorResult ReadEndRecord(Input& in);
  ErrorResult ReadZip64(Input& in, uint64_t endRecordPos, bool countOverflow, bool offsetOverflow);
  ErrorResult ReadCentralDirectory(Input& in);
  ErrorResult ReadLocalHeaders(Input& in);
  ErrorResult CheckArchivePath() const;
  ErrorResult ExtractEntry(Input& in, size_t index, const std::string& requested, uint32_t limit);
  // The entry a name finds: exact name, else the first differing in case
  // only; kNone when there is none.
  size_t Find(const std::string& name) const;
  // The entries whose name equals `name` with case ignored, in directory
  // order (empty when none).
  std::span<const size_t> FindAllNoCase(const std::string& name) const;
  // Of those, the first whose name is exactly `name`; kNone when none is.
  size_t FindExact(std::span<const size_t> all, const std::string& name) const;
  // Marks the earlier data file of a sequence of full extractions as not
  // extracted (its memory copy freed), so extracting it again rewrites it.
  void Release(ZipEntry& entry);

  std::vector<ZipEntry> entries_;
  // Every entry's number, ordered by name with case ignored and, among equal
  // names, in directory order: one word an entry, where maps of name copies
  // cost some two hundred bytes (an archive may hold tens of thousands).
  std::vector<size_t> byName_;
  // The archive, kept open from Open on for the extractions that follow.
  std::unique_ptr<Input> input_;
  uint64_t cdOffset_ = 0;
  uint64_t entryCount_ = 0;
  std::string lastFullExtraction_;
};

// Display name of a zip compression method number ("Deflate(zlib)", ...).
const char* CompressionMethodName(uint32_t method);

}  // namespace qlv::Files
