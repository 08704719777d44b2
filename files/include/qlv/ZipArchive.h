// Zip archive reader: FileArchiveBase owns the private temporary folder, the
// archive path and the list of extracted files to remove; FileArchiveZLib
// reads the zip format (stored and deflated entries, zip64 records) and
// extracts entries into that folder, or into memory.
//
// Every archive access goes through one bounds check against the archive's
// size; the end record is searched for within the last 65557 bytes only.
// Entry names that are absolute, carry a drive prefix or contain a ".."
// component (after '\' is turned into '/') are never extracted, so nothing
// is written or deleted outside the temporary folder. Extracted data is
// checked against the entry's size and CRC-32; a failed extraction removes
// its partial file.
//
// The temporary folder is named at construction and created, exclusively,
// on the first extraction to disk. Every file and folder an extraction
// creates is remembered; the destructor removes them all, and the folder
// itself, whatever failed on the way (a file someone else put there keeps
// its folders). An extraction that fails leaves nothing of itself behind.
//
// Results: failures carry group FileReader, code Internal (11), severity
// Error, a text naming what failed and the source position as detail;
// success is group FileReader, code 0.
//
// Thread safety: an archive object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/ErrorResult.h"

namespace qlv::Files {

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
  // entry of that name (normalised, case ignored) that is extracted or
  // holds a memory copy; false when there is none.
  virtual bool GetEntrySize(const std::string& name, const uint8_t*& data, uint64_t& size) const = 0;
  // Path of the file extracted for the first extracted entry of that name;
  // empty when there is none.
  virtual std::string GetExtractedPath(const std::string& name) const = 0;
  // The normalised name up to its last '/'; empty without one.
  virtual std::string GetEntryDir(const std::string& name) const = 0;
  // Extracts every entry of exactly this name (case ignored; '\' is not
  // turned into '/' here). limit 0: complete extraction; otherwise the
  // in-memory mode stops after about limit bytes. A name the archive lacks
  // succeeds and extracts nothing. All or nothing: when one entry of the
  // name fails, those this call extracted before it are taken back (their
  // files deleted, their marks cleared).
  virtual ErrorResult Extract(const std::string& name, uint32_t limit) = 0;

  // Normalises the name, extracts it and remembers the file for clean-up.
  ErrorResult Unzip(const std::string& name, uint32_t limit);

  // 1 when the file begins with a local file header signature, else 0.
  static int IsZipFile(const std::string& path);

  // Absolute, ending in '/'.
  const std::string& GetTempFolder() const { return tempFolder_; }
  const std::string& GetArchivePath() const { return archivePath_; }
  const std::vector<std::string>& GetExtractedFiles() const { return extractedFiles_; }
  void SetInMemory(bool inMemory) { inMemory_ = inMemory; }
  bool IsInMemory() const { return inMemory_; }
  void SetKeepFolder(bool keep) { keepFolder_ = keep; }
  void SetRemoveOnDestroy(bool remove) { removeOnDestroy_ = remove; }

 protected:
  // Creates the temporary folder on first use. The name is taken
  // exclusively: when a folder of that name exists already (another archive
  // object of the same millisecond), a suffix makes a fresh one.
  bool EnsureTempFolder();
  // Deletes `path` (when it lies inside the temporary folder) and then the
  // folders above it that became empty, up to the temporary folder.
  void RemoveWithEmptyParents(const std::string& path) const;
  // Remembers a file or folder that an extraction created, for the clean-up.
  void NoteCreated(const std::string& path);

  bool removeOnDestroy_ = true;
  bool keepFolder_ = false;
  std::string archivePath_;
  bool inMemory_ = false;
  std::string tempFolder_;
  bool tempCreated_ = false;
  std::vector<std::string> extractedFiles_;
  // Every file and folder an extraction created below the temporary folder,
  // also those of extractions that failed or that Unzip did not remember.
  std::vector<std::string> createdPaths_;
};

class FileArchiveZLib : public virtual FileArchiveBase {
 public:
  FileArchiveZLib() = default;
  ~FileArchiveZLib() override = default;

  ErrorResult Open(const std::string& path) override;
  void Clear() override { entries_.clear(); }
  std::vector<std::string> GetEntryNames() const override;
  bool GetEntrySize(const std::string& name, const uint8_t*& data, uint64_t& size) const override;
  std::string GetExtractedPath(const std::string& name) const override;
  std::string GetEntryDir(const std::string& name) const override;
  ErrorResult Extract(const std::string& name, uint32_t limit) override;

  // Central-directory offset and entry count of the opened archive.
  uint64_t GetDirectoryOffset() const { return cdOffset_; }
  uint64_t GetEntryCount() const { return entryCount_; }

 private:
  struct ZipEntry {
    std::string name;             // as stored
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

  ErrorResult ReadEndRecord(Input& in);
  ErrorResult ReadZip64(Input& in, uint64_t endRecordPos, bool countOverflow, bool offsetOverflow);
  ErrorResult ReadCentralDirectory(Input& in);
  ErrorResult ReadLocalHeaders(Input& in);
  ErrorResult CheckArchivePath() const;
  ErrorResult ExtractEntry(Input& in, ZipEntry& entry, const std::string& requested, uint32_t limit);
  // Undoes a finished extraction: deletes its file, clears its marks.
  void TakeBack(ZipEntry& entry);

  std::vector<ZipEntry> entries_;
  uint64_t cdOffset_ = 0;
  uint64_t entryCount_ = 0;
  std::string lastFullExtraction_;
};

// Display name of a zip compression method number ("Deflate(zlib)", ...).
const char* CompressionMethodName(uint32_t method);

}  // namespace qlv::Files
