/*
 * Keeps one secret per configuration folder in the Secret Service keyring through libsecret. Each
 * of the three calls first asks keyring_possible, which checks for a session bus and then loads
 * the library, before using the function pointers in SecretLibrary. The config_dir attribute ties
 * the calls together: lookup and clear find only what was stored under the same path text.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <variant>

#include "platform/shared_library.h"

namespace ondrix::platform {
namespace {

// libsecret is loaded at the first keyring call: it is not needed to start,
// and most runs never touch the key.
struct SecretLibrary {
  decltype(&::secret_password_lookup_sync) lookup = nullptr;
  decltype(&::secret_password_store_sync) store = nullptr;
  decltype(&::secret_password_clear_sync) clear = nullptr;
  decltype(&::secret_password_free) free = nullptr;
};

const SecretLibrary* secret_library() {
  // Initialised once, even with several threads calling, and a failed load is remembered too, so
  // it is not retried in this process. The pointers outlast the local `opened` because
  // SharedLibrary never closes its handle.
  static const SecretLibrary loaded = [] {
    SecretLibrary l;
    auto opened = SharedLibrary::open("libsecret-1.so.0");
    if (auto* lib = std::get_if<SharedLibrary>(&opened)) {
      l.lookup = reinterpret_cast<decltype(l.lookup)>(lib->symbol("secret_password_lookup_sync"));
      l.store = reinterpret_cast<decltype(l.store)>(lib->symbol("secret_password_store_sync"));
      l.clear = reinterpret_cast<decltype(l.clear)>(lib->symbol("secret_password_clear_sync"));
      l.free = reinterpret_cast<decltype(l.free)>(lib->symbol("secret_password_free"));
    }
    return l;
  }();
  return loaded.lookup && loaded.store && loaded.clear && loaded.free ? &loaded : nullptr;
}

const SecretSchema* api_key_schema() {
  static const SecretSchema schema = {
      "com.ondrix.app.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"config_dir", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Without a session bus libsecret would try to autolaunch one; skip it instead.
bool session_bus_present() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The bus test comes first so that without a bus the library is not even loaded.
bool keyring_possible() { return session_bus_present() && secret_library(); }

}  // namespace

std::optional<std::string> secret_lookup(const std::filesystem::path& config_dir) {
  if (!keyring_possible()) return std::nullopt;
  GError* error = nullptr;
  // The variadic attribute pairs must end with a null name.
  gchar* value = secret_library()->lookup(api_key_schema(), nullptr, &error, "config_dir",
                                             config_dir.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  // No error and no value means the keyring answered but holds no entry: an empty string, distinct
  // from the nullopt of an unusable keyring.
  if (!value) return std::string();
  std::string out = value;
  secret_library()->free(value);
  return out;
}

bool secret_store(const std::filesystem::path& config_dir, const std::string& secret) {
  if (!keyring_possible()) return false;
  GError* error = nullptr;
  gboolean ok = secret_library()->store(api_key_schema(), SECRET_COLLECTION_DEFAULT,
                                           "Ondrix AI API key", secret.c_str(), nullptr, &error,
                                           "config_dir", config_dir.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok;
}

bool secret_clear(const std::filesystem::path& config_dir) {
  if (!keyring_possible()) return false;
  GError* error = nullptr;
  // The result is ignored because it is also false when nothing matched; clearing an absent key
  // counts as success.
  secret_library()->clear(api_key_schema(), nullptr, &error, "config_dir", config_dir.c_str(),
                             nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace ondrix::platform
