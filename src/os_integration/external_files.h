#pragma once
// Reading and writing files outside any vault, at absolute paths the user
// chose through a dialog.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::os_integration {

// The whole file. Throws CommandError: "必须使用绝对路径" for a relative
// path, else the system's error text.
std::vector<uint8_t> read_external_binary(const std::string& path);

// Creates or replaces the file with `content`. Throws CommandError:
// "必须使用绝对路径", or "写入失败：" + the system's error text.
void write_external(const std::string& path, std::string_view content);

}  // namespace ondrix::os_integration
