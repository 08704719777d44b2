// A small text format describing a test recording, read by the qlv_recgen
// program (and usable from tests).
//
// One directive a line; '#' starts a comment. Settings come before the first
// message; the writer is created at the first message (or at the end).
//   name rec                 base name of the files
//   folder DIR               output folder (relative to the default folder)
//   generation 1|2           message head format
//   version 1.04..1.07       info file version
//   connection NAME          name written as Type=NAME (1.06 and later)
//   no-connection-info       leave the connection section out
//   interface ID ALIAS       an interface line (ID hexadecimal with 0x)
//   busids ID N...           bus ids of an interface
//   linked NAME              a linked file (1.07)
//   datafile NAME            list NAME under the files section instead of the parts
//   messages-per-part N      start a new part every N messages
//   no-index | index-ext EXT | crlf | empty-head | zero-endtime
//   part                     close the open part
//   msg ID FLAGS TS HEX      one message ("-" for no payload)
//   repeat N ID FLAGS TS STEP HEX   N messages, time stamps TS + i*STEP
//   fragset JOINED FLAGS TS SETID PIECE HEX   a file-fragment set
//   fragment FLAGS TS NUM COUNT JOINED SETID HEX   one fragment
//   zip PATH [FOLDER]        pack the finished recording
//   cut FILE SIZE            then cut FILE (in the output folder) to SIZE bytes
//   patch FILE OFFSET HEX    then overwrite bytes of FILE at OFFSET
// Numbers take C notation (0x... hexadecimal).
#pragma once

#include <filesystem>
#include <istream>
#include <string>

namespace qlv::recgen {

// Runs a description. False with error set ("line N: ...") on a bad line or
// a failed write.
bool RunDescription(std::istream& in, const std::filesystem::path& default_folder, std::string& error);

}  // namespace qlv::recgen
