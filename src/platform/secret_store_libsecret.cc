#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace ondrix::platform {
namespace {

const SecretSchema* api_key_schema() {
  static const SecretSchema schema = {
      "com.ondrix.app.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"config_dir", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Without a session bus libsecret would try to autolaunch one; skip it instead.
bool keyring_possible() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

std::optional<std::string> secret_lookup(const std::filesystem::path& config_dir) {
  if (!keyring_possible()) return std::nullopt;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(api_key_schema(), nullptr, &error, "config_dir",
                                             config_dir.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  if (!value) return std::string();
  std::string out = value;
  secret_password_free(value);
  return out;
}

bool secret_store(const std::filesystem::path& config_dir, const std::string& secret) {
  if (!keyring_possible()) return false;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT,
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
  secret_password_clear_sync(api_key_schema(), nullptr, &error, "config_dir", config_dir.c_str(),
                             nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace ondrix::platform
