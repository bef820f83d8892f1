#pragma once

#include <cstdint>
#include <functional>

namespace vantle {

// The host's local calendar time as the clock timer reads it.
struct CalendarTime {
    int32_t year;
    int32_t month;  // 1-12
    int32_t day;    // 1-31
    int32_t hour;
    int32_t minute;
    int32_t second;
};

using CalendarSource = std::function<CalendarTime()>;

// The host's local time; the clock timer's default source.
CalendarTime host_local_time();

// The host clock's count of seconds, which changes exactly when the local time's second does: far
// cheaper to read than the local time, which is read again only when this changes.
int64_t host_second();

// Seconds since 2000-01-01 00:00:00. The clock counts days within 2000-2099 only: a later year reads as
// 2099 and an earlier one as 2000, each with the same month and day.
int64_t seconds_since_2000(const CalendarTime& t);

}  // namespace vantle
