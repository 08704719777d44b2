// Numbers read from definition and answer texts. Every one goes through the
// typed value, so "0x" gives hexadecimal, a leading "0" octal and a leading
// "b" base 2, a text without digits reads as 0, and conversions that do not
// fit write the typed value's trace lines.
#pragma once

#include <cstdint>
#include <string>

namespace qlv::logger {
class LoggerProperty;
}

namespace qlv::logger::cmd {

uint64_t ReadU64(const std::string& text);        // UInt64 value, asUInt64
uint32_t ReadU64Low32(const std::string& text);   // UInt64 value, its low 32 bits
uint32_t ReadU32(const std::string& text);        // UInt64 value, asUInt32
uint16_t ReadU16(const std::string& text);        // UInt64 value, asUInt16
int32_t ReadI32(const std::string& text);         // Int32 value, asInt32
int32_t ReadU64AsI32(const std::string& text);    // UInt64 value, asInt32
uint64_t ReadI32AsU64(const std::string& text);   // Int32 value, asUInt64
double ReadDouble(const std::string& text);       // Double value, asDouble

// "%g" of the C library.
std::string FormatDouble(double v);
// Lower-case hexadecimal without leading zeros.
std::string Hex(uint64_t v);

// A signal property (signal definition or binning): name and key `name`,
// group "cfg", a String value `text` with meaning 0, flags name, group, value
// and signal, the current time and destination Generation_2.
LoggerProperty MakeSignalProperty(const std::string& name, const std::string& text);

// Removes one leading and one trailing double quote, each when present.
std::string StripQuotes(const std::string& text);

}  // namespace qlv::logger::cmd
