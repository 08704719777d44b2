// The DBC side file "QLV_BLF_AdditionalInfo.dbc": a fixed CAN database that
// declares the environment variables under whose names the BLF writer
// stores its texts ("QLV_CreationInfo", "QLV_Debug", "QLV_IfDebug_1/2",
// "QLV_IfSystem_1/2"). The writer writes it next to the output when it opens
// the BLF file; the program deletes it at its end. Both take its path from
// AdditionalInfoDbcPath, so they always name the same file.
//
// Whatever already has that name (a file the user keeps there, a link) is
// left alone: the side file is created exclusively, and only the very file
// a run created (same device and inode) is removed.
#pragma once

#include <string>

#include "qlv/platform/OutputFiles.h"

namespace qlv {

inline constexpr const char* kAdditionalInfoDbcName = "QLV_BLF_AdditionalInfo.dbc";

// The side file of an output name (without extension): in the output's
// folder; for a name without a folder, in the current directory (a relative
// path). "/out/rec" gives "/out/QLV_BLF_AdditionalInfo.dbc", "rec" gives
// "QLV_BLF_AdditionalInfo.dbc".
std::string AdditionalInfoDbcPath(const std::string& outputName);

// Creates the side file for this output name exclusively (never through a
// link) and writes its 53 lines. When anything has the name already, it is
// left as it is and not written (an information line in the trace log).
// A file that cannot be written is passed over in silence: the answer is
// true in every case. `created`, when given, receives the identity of the
// file this call created, or stays unknown when it created none.
bool WriteAdditionalInfoDbc(const std::string& outputName, platform::FileId* created = nullptr);

// Removes the side file of this output name only while the name still holds
// the file `created` identifies; false otherwise.
bool RemoveAdditionalInfoDbc(const std::string& outputName, const platform::FileId& created);

}  // namespace qlv
