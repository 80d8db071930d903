#pragma once
// Libraries loaded on first use rather than at start-up, so that commands
// which never need them (`--version`, opening a vault) do not pay for
// mapping them and their own dependencies.
#include <string>
#include <variant>

namespace ondrix::platform {

// A library loaded for the rest of the process's life.
class SharedLibrary {
 public:
  // Loads `soname` (for example "libcurl.so.4"); on failure, the loader's message.
  static std::variant<SharedLibrary, std::string> open(const char* soname);
  // The address of `name` in the library, nullptr if it has none.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace ondrix::platform
