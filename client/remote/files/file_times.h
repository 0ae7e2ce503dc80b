#pragma once
// Dates of files on the wire are wall-clock times without a zone, as every date of this
// system; here they are this machine's local time, converted from and to the file system's
// UTC times.

#include <time.h>

#include "common/datetime.h"

namespace talvenor::remote {

TDateTime LocalDateOf(const timespec& t);
// False for a date the calendar cannot place.
bool TimespecOf(TDateTime d, timespec& t);

}  // namespace talvenor::remote
