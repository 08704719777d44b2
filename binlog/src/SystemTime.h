// Calendar arithmetic on SYSTEMTIME, done by hand so that the result does not
// depend on the time zone of the process: the header's times are local
// times and stay in whatever zone the caller gave.
#pragma once

#include <cstdint>

#include "binlog/Types.h"

namespace binlog {

// True when month and day are in range (an all-zero time is not valid).
bool IsValidSystemTime(const SYSTEMTIME& t);

// t + ns nanoseconds, with the day of the week recomputed; milliseconds
// truncate. REQUIRES: IsValidSystemTime(t).
SYSTEMTIME AddNanoseconds(const SYSTEMTIME& t, uint64_t ns);

}  // namespace binlog
