// BlfWriterConfig: the settings and tables of one BLF writer, shared by the
// writer filter (FileWriterBLFVector, which owns it) and its visitor
// (VectorBLFWriterVisitor, which holds a pointer to it).
//
// Thread safety: none of its own. The writer changes it on the thread that
// sets properties and starts the receiver; the visitor reads and changes it
// on the read thread; the receiver never overlaps the two. WriteErrors alone
// may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "qlv/LgInterface.h"
#include "qlv/MsgUtils.h"

namespace qlv {

class ILoggerCtrl;
class ILoggerDataRecvFilter;

// Per-interface LIN state: what the LIN slots have introduced already.
struct LinChannelState {
  bool Initialised = false;   // the introduction objects of the interface were written
  uint32_t BaudRate = 0;      // the value written in LIN_BAUDRATE
  uint64_t AnnouncedIds = 0;  // bit n: checksum and length objects of frame id n were written
};

struct BlfWriterConfig {
  // The recording's interfaces, reloaded from the logger at every start at
  // DCLevelTop and refilled from the recorded configuration (ConfigReader).
  // One entry per TypeId: inserting an id already present changes nothing.
  std::map<TypeId, logger::LgInterface> Interfaces;
  // Take the BLF channel from the bus id of Interfaces.
  bool UseBusId = false;
  // Fixed BLF channels from "ChnId": the channel stands in the entry's
  // BusId. Rebuilt at every start at DCLevelTop from the declarations.
  std::map<TypeId, logger::LgInterface> ChnId;
  // Compression level 0..9 handed to the library.
  uint32_t Compression = 6;
  // The writer, through which the visitor reaches the receiver.
  ILoggerDataRecvFilter* Owner = nullptr;
  // Per-interface LIN state; emptied at every log start.
  std::map<TypeId, LinChannelState> LinChannelStates;
  // Write the DBC side file when the file is opened.
  bool WriteQLVDBC = true;
  // Take the log's start time from TS_CommonStartTimeStamp (when not 0).
  bool UseCommonStartTimeStamp = false;
  uint64_t TS_CommonStartTimeStamp = 0;  // 100 ns since 1970-01-01
  // The recording's platform generation, taken from the logger at every
  // start at DCLevelTop; -1 until then.
  logger::connection::ConnectionType ConnectionType = logger::connection::ConnectionType::Invalid;
  // Receive level at which the file is opened and closed.
  int32_t DCLevelTop = 10;
  // The logger given to Init (not owned).
  ILoggerCtrl* Ctrl = nullptr;
  // Failed library calls on the file last opened: an open that failed, an
  // object or the measurement start time that was not written, a close
  // that failed. Reset when a file is opened. Non-zero means the output is
  // incomplete.
  std::atomic<uint64_t> WriteErrors{0};
  // Objects the library accepted for the file last opened, and how many of
  // them came before the first object of a recording's message (the log's
  // start objects: markers, creation texts); kNoMessageObject while no
  // message's object was accepted. A closed file that holds more objects
  // than came before holds a message of the recording (the library writes
  // them in order). Reset when a file is opened.
  static constexpr uint64_t kNoMessageObject = UINT64_MAX;
  std::atomic<uint64_t> ObjectsAccepted{0};
  std::atomic<uint64_t> ObjectsBeforeFirstMessage{kNoMessageObject};
};

}  // namespace qlv
