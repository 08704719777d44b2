// The DBC side file "QLV_BLF_AdditionalInfo.dbc": a fixed CAN database that
// declares the environment variables under whose names the BLF writer
// stores its texts ("QLV_CreationInfo", "QLV_Debug", "QLV_IfDebug_1/2",
// "QLV_IfSystem_1/2"). The writer writes it next to the output when it opens
// the BLF file; the program deletes it at its end. Both take its path from
// AdditionalInfoDbcPath, so they always name the same file.
//
// Whatever already has that name (a file the user keeps there, a link) is
// left alone: the side file is created exclusively, and only the very file
// a run created (same device and inode) is removed. The run holds the file
// it created (platform::HeldFile: locked before its text is written, open
// until it is removed), so a side file left by a run that died (kill -9, a
// power cut) is told from a live run's and from a user's file: its lock is
// free and it holds exactly the text written here. The next run writing
// beside it removes such a file, and nothing else.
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
// link), locks it and writes its 53 lines. When anything has the name
// already, it is left as it is and not written (an information line in the
// trace log). A file that cannot be written is removed again and passed over
// in silence: the answer is true in every case. `held`, when given, holds
// the file this call created (open and locked) until the caller removes
// it, and stays empty when it created none; without it the file is let go
// at once.
bool WriteAdditionalInfoDbc(const std::string& outputName, platform::HeldFile* held = nullptr);

// Removes the side file of this output name when a run that died left it:
// a regular file of this user, not a link, whose lock nobody holds and that
// holds exactly the text WriteAdditionalInfoDbc writes. True when it was
// removed (an information line in the trace log); anything else stays.
bool RemoveAbandonedAdditionalInfoDbc(const std::string& outputName);

}  // namespace qlv
