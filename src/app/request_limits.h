#pragma once
// Limits every transport applies to a command request, kept in one place so
// that they agree with each other.
#include <cstddef>

namespace ondrix {

// The largest byte array a command takes (an image saved into the vault).
inline constexpr size_t kMaxByteArrayBytes = 64 * 1024 * 1024;
// A request body that can carry such an array: JSON writes a byte as at most
// four characters ("255,"), and the other arguments get a megabyte.
inline constexpr size_t kMaxRequestBodyBytes = 4 * kMaxByteArrayBytes + 1024 * 1024;
// Arrays and objects nested deeper than this are refused while parsing.
inline constexpr size_t kMaxJsonDepth = 512;

}  // namespace ondrix
