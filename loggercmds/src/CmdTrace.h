// Short forms of the trace calls the command library makes. They forward to
// the process-wide trace log; keeping them in one place keeps the call sites
// readable and the format checking in force.
#pragma once

#include <cstdint>

namespace qlv::logger::cmd::trace {

void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Level(int level, uint32_t groupMask, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Assert(const char* expression, const char* unit, unsigned line);
void Dump(const uint8_t* data, uint32_t length, const char* title);
void Callstack();

}  // namespace qlv::logger::cmd::trace
