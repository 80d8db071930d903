#include "platform/shared_library.h"

#include <dlfcn.h>

namespace ondrix::platform {

std::variant<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
  // Never closed: function pointers taken from it live as long as the process.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::string(why ? why : soname);
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace ondrix::platform
