// The Meaning table: meaning names of property lines ("version_app",
// "MacAddr", ...) to the SDK meaning codes a UniValue carries (0..84), and
// the display forms that some meanings give a property's value.
//
// The table is built once, on the first lookup, under the thread-safe
// initialisation of a function-local static; afterwards it is only read, so
// lookups from any thread need no lock.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/LoggerProperty.h"

namespace qlv::logger::cmd {

// Fills the table unless it is filled already; safe against concurrent
// first calls. Every lookup calls it first.
void FillMeaningMap();

// Number of names in the table.
size_t MeaningTableSize();

// The code of a meaning name: 0 (with an information line) when the name is
// unknown; 1 (with an information line and an assertion report) for a name
// without a valid code.
int32_t GetSDKMeaning(const std::string& meaningName);

// Gives a freshly parsed property its meaning code and display form:
// seconds/nanoseconds time stamps become 100-ns units, MAC addresses and
// application and FPGA versions become texts, and "baudrate" takes its code
// from the interface kind (7 RS232: 32, 11 LIN: 33). REQUIRES: the property
// has a value.
void FormatPropertyValue(LoggerProperty& property, const std::string& meaningName, int interfaceKind);

}  // namespace qlv::logger::cmd
