// The vault asset address: arbitrary text after "odxasset://vault/" (and as a
// whole address) against a small vault that has a secret file beside it and
// a link pointing out. No address may answer anything outside the vault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/vault_asset.h"

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-VAULT";

struct Fixture {
  fs::path top;
  ondrix::AppState state;

  Fixture() {
    char pattern[] = "/tmp/ondrix-fuzz-asset-XXXXXX";
    top = ::mkdtemp(pattern);
    fs::create_directories(top / "vault/sub");
    std::ofstream(top / "secret.txt") << kSecret;
    std::ofstream(top / "vault/a.txt") << "inside";
    std::ofstream(top / "vault/sub/b.png") << "png";
    fs::create_symlink(top / "secret.txt", top / "vault/link.txt");
    fs::create_directory_symlink(top, top / "vault/up");
    state.vault.with([&](std::optional<ondrix::VaultSession>& v) {
      v.emplace();
      v->root = (top / "vault").string();
    });
    std::atexit([] { std::error_code ec; fs::remove_all(instance().top, ec); });
  }
  static Fixture& instance() {
    static Fixture f;
    return f;
  }
};

void check(const ondrix::AssetAnswer& answer) {
  if (answer.body.find(kSecret) != std::string::npos) __builtin_trap();
  if (answer.status != 200 && !answer.body.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ondrix::percent_decode(text);
  auto& fixture = Fixture::instance();
  check(ondrix::answer_vault_asset(fixture.state, std::string(ondrix::kVaultAssetPrefix) + std::string(text)));
  check(ondrix::answer_vault_asset(fixture.state, text));
  return 0;
}
