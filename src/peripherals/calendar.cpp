/*
 * Reads the host's clock, as local calendar fields or as a plain count of seconds, and turns
 * calendar fields into seconds since the start of 2000 by counting whole days first.
 */
#include "peripherals/calendar.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace vantle {

namespace {

constexpr int32_t k_first_year = 2000;
constexpr int32_t k_last_year = 2099;

constexpr std::array<int32_t, 12> k_days_before_month{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The clamp keeps the table index within 0-11. The leap day counts from March on: 59 becomes 60.
int32_t days_before_month(int32_t month, bool leap) {
    const int32_t index = std::clamp(month, 1, 12) - 1;
    return k_days_before_month[index] + (leap && index >= 2 ? 1 : 0);
}

}  // namespace

CalendarTime host_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form: POSIX's localtime_r, or localtime_s with its arguments swapped on Windows.
#ifdef _WIN32
    const bool known = localtime_s(&local, &now) == 0;
#else
    const bool known = localtime_r(&now, &local) != nullptr;
#endif
    // A failed conversion yields the epoch itself, which `seconds_since_2000` turns into 0.
    if (!known) return {k_first_year, 1, 1, 0, 0, 0};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int64_t seconds_since_2000(const CalendarTime& t) {
    const int32_t year = std::clamp(t.year, k_first_year, k_last_year);
    // The division below counts the leap days of earlier years: 0 for 2000, 1 for 2001 to 2004, 2
    // for 2005. `days_before_month` adds the current year's own.
    const int32_t y = year - k_first_year;
    // Within 2000-2099 every fourth year, 2000 included, is a leap year.
    const int64_t days =
        int64_t{365} * y + (year - 1997) / 4 + days_before_month(t.month, y % 4 == 0) + (t.day - 1);
    return days * 86400 + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
}

int64_t host_second() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace vantle
