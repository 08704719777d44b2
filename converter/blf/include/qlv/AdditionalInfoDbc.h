// The DBC side file "QLV_BLF_AdditionalInfo.dbc": a fixed CAN database that
// declares the environment variables under whose names the BLF writer
// stores its texts ("QLV_CreationInfo", "QLV_Debug", "QLV_IfDebug_1/2",
// "QLV_IfSystem_1/2"). The writer writes it next to the output when it opens
// the BLF file; the program deletes it at its end. Both take its path from
// AdditionalInfoDbcPath, so they always name the same file.
#pragma once

#include <string>

namespace qlv {

inline constexpr const char* kAdditionalInfoDbcName = "QLV_BLF_AdditionalInfo.dbc";

// The side file of an output name (without extension): in the output's
// folder; for a name without a folder, in the current directory (a relative
// path). "/out/rec" gives "/out/QLV_BLF_AdditionalInfo.dbc", "rec" gives
// "QLV_BLF_AdditionalInfo.dbc".
std::string AdditionalInfoDbcPath(const std::string& outputName);

// Writes the 53 lines of the side file for this output name (created or
// truncated). A file that cannot be written is passed over in silence: the
// answer is true in every case.
bool WriteAdditionalInfoDbc(const std::string& outputName);

}  // namespace qlv
