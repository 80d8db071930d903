#pragma once
// The browser is opened on a small local file that forwards to the token
// address, never on the address itself: a program's arguments are visible to
// every user of the machine, and the token opens a shell.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ondrix::serve {

// An HTML page that goes straight on to `url`.
std::string launch_page_html(const std::string& url);

// Writes the page for `url` as an owner-only (0600) file named after `port`
// in the user's runtime folder ($XDG_RUNTIME_DIR/ondrix), or in the data
// folder when there is none. Empty when it cannot be written.
std::optional<std::filesystem::path> write_launch_page(const std::string& url, uint16_t port);

}  // namespace ondrix::serve
