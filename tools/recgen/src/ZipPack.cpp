/*
 * Packs a list of files, or the files that a RecordingWriter reports, into a zip archive and gives
 * up at the first member that cannot be added.
 */
#include <string>

#include "qlv/ZipWriter.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::recgen {

bool PackZip(const std::filesystem::path& zip_path,
             const std::vector<std::pair<std::string, std::filesystem::path>>& members) {
  Files::FileArchiveZLibWriter zip;
  if (!zip.Create(zip_path.string())) return false;
  for (const auto& [name, file] : members)
    if (!zip.AddFile(file.string(), name)) return false;
  return zip.Finish();
}

// Call this after Finish: Files() lists paths whether or not they have been written, and a path
// that does not exist yet is left out without an error.
bool PackRecording(const RecordingWriter& rec, const std::filesystem::path& zip_path,
                   const std::string& folder_in_zip) {
  std::vector<std::pair<std::string, std::filesystem::path>> members;
  std::string prefix = folder_in_zip.empty() ? "" : folder_in_zip + "/";
  for (const auto& file : rec.Files()) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;  // e.g. no index written
    members.emplace_back(prefix + file.filename().string(), file);
  }
  return PackZip(zip_path, members);
}

}  // namespace qlv::recgen
