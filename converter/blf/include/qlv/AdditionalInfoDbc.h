// The DBC side file "QLV_BLF_AdditionalInfo.dbc": a fixed CAN database that
// declares the environment variables under whose names the BLF writer
// stores its texts ("QLV_CreationInfo", "QLV_Debug", "QLV_IfDebug_1/2",
// "QLV_IfSystem_1/2"). The writer writes it next to the output when it opens
// the BLF file; the program deletes it at its end. Both take its path from
// AdditionalInfoDbcPath, so they always name the same file.
//
// Whatever already has that name (a file the user keeps there, a link) is
// left alone: the side file is written under a random name of its own
// ("QLV_BLF_AdditionalInfo.dbc.<16 hex digits>.tmp") and then given its
// name without replacing anything, so it only ever appears with its whole
// text, and only the very file a run created (same device and inode) is
// removed. The run holds the file it created (platform::HeldFile: locked
// from its creation, open until it is removed), so a side file left by a
// run that died (kill -9, a power cut) is told from a live run's and from a
// user's file: its lock is free, it is a regular file of this user with
// one name, writable, on its folder's mount, and it holds exactly the text
// written here (at a name it is written under: a first part of that text,
// or nothing yet). The next run writing beside it removes such a file, and
// nothing else.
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

// Writes the side file for this output name (under a name of its own,
// created exclusively and never through a link, locked, its 53 lines, then
// renamed to its name without replacing anything). When anything has the
// name already, it is left as it is and not written (an information line
// in the trace log); `leftAlone`, when given, then names it unless it is a
// live run's side file (its lock held), and is empty otherwise. A file
// that cannot be written is removed again and passed over in silence: the
// answer is true in every case. In a folder that refuses every removal
// and rename (append-only) nothing is made (an information line in the
// trace log): the file could never take its name nor go again. `held`,
// when given, holds the file this call created (open and locked) until the
// caller removes it, and stays empty when it created none; without it the
// file is let go at once.
bool WriteAdditionalInfoDbc(const std::string& outputName, platform::HeldFile* held = nullptr,
                            std::string* leftAlone = nullptr);

// Removes the side file of this output name when a run that died left it,
// and the files it is written under that such runs left in its folder
// (see above). True when any was removed (an information line in the
// trace log each); anything else stays.
bool RemoveAbandonedAdditionalInfoDbc(const std::string& outputName);

}  // namespace qlv
