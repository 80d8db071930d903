#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace ondrix {

// Local time in RFC 3339 form with the local offset; the fraction of a second
// takes 0, 3, 6 or 9 digits as needed ("2025-03-01T09:15:02.123456700+08:00").
std::string rfc3339_local(std::chrono::system_clock::time_point when);
std::string now_rfc3339_local();

// `seconds` since 1970-01-01 UTC as local time in the strftime `pattern`
// ("%Y-%m-%d %H:%M"); empty when the time cannot be represented.
std::string format_local(int64_t seconds, const char* pattern);
std::string format_local_now(const char* pattern);

}  // namespace ondrix
