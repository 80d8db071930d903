#pragma once
// Reading and writing files outside any vault, at absolute paths the user
// chose through a dialog.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::os_integration {

// The most read_external_binary reads.
inline constexpr uint64_t kMaxExternalRead = uint64_t{64} << 20;

// The whole regular file (a pipe or a device is refused without blocking).
// Throws CommandError: "必须使用绝对路径" for a relative path, "文件过大："
// and the size beyond kMaxExternalRead, else the system's error text.
std::vector<uint8_t> read_external_binary(const std::string& path);

// Creates or replaces the regular file with `content` through a temporary
// sibling and a rename (the mode and owner stay; a pipe is refused without
// blocking). Throws CommandError: "必须使用绝对路径", or "写入失败：" + the
// system's error text.
void write_external(const std::string& path, std::string_view content);

}  // namespace ondrix::os_integration
