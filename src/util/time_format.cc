/*
 * Formats points in time as text in the machine's local time zone, either as RFC 3339 with a
 * fraction and zone offset or by a strftime pattern.
 */
#include "util/time_format.h"

#include <ctime>
#include <cstdio>

namespace ondrix {

std::string rfc3339_local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns_total / 1'000'000'000);
  long nanos = static_cast<long>(ns_total % 1'000'000'000);
  // Division truncates toward zero, so times before 1970 leave a negative rest: -1.5 s gives -1
  // and -500000000, corrected to -2 and 500000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  char frac[16] = "";
  // Picks the shortest exact form of three, six or nine digits: 500000 ns gives .000500, and a
  // whole second gets no fraction.
  if (nanos % 1'000'000 == 0 && nanos != 0)
    std::snprintf(frac, sizeof frac, ".%03ld", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0)
    std::snprintf(frac, sizeof frac, ".%06ld", nanos / 1'000);
  else if (nanos != 0)
    std::snprintf(frac, sizeof frac, ".%09ld", nanos);
  out += frac;
  const long off = tm.tm_gmtoff;
  // The sign is split off first so that both parts stay positive: -12600 gives -03:30.
  const long a = off < 0 ? -off : off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
  return out + zone;
}

std::string now_rfc3339_local() { return rfc3339_local(std::chrono::system_clock::now()); }

std::string format_local(int64_t seconds, const char* pattern) {
  const time_t secs = static_cast<time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return {};
  char buf[64];
  // A result that does not fit in 64 bytes with its terminator gives n = 0, hence an empty string.
  const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string format_local_now(const char* pattern) {
  using namespace std::chrono;
  return format_local(duration_cast<seconds>(system_clock::now().time_since_epoch()).count(), pattern);
}

}  // namespace ondrix
