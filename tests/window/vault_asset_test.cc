// The vault asset protocol: one function answers every request, for the
// window's odxasset scheme and serve mode's /odxasset/ route alike.
#include "app/vault_asset.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/dispatcher.h"
#include "app/serve/serve_server.h"
#include "test_support.h"

namespace ondrix {
namespace {

namespace fs = std::filesystem;

// One request and its expected answer. The table runs both against answer_vault_asset directly and
// through the HTTP route, so a new row covers the two at once.
struct Case {
  const char* name;
  const char* uri;
  int status;
  const char* type;   // for 200
  const char* file;   // vault-relative file whose bytes are served, for 200
};

// Escapes count as what they decode to: ..%2Fsecret.txt holds no literal slash, yet it must be
// refused like ../secret.txt, and img%5Ca.PNG must reach img/a.PNG with the backslash taken as a
// separator.
const Case kCases[] = {
    {"encoded separator, upper-case extension", "odxasset://vault/img%2Fa.PNG", 200, "image/png", "img/a.PNG"},
    {"plain separator", "odxasset://vault/img/a.PNG", 200, "image/png", "img/a.PNG"},
    {"backslash separator", "odxasset://vault/img%5Ca.PNG", 200, "image/png", "img/a.PNG"},
    {"dot component", "odxasset://vault/.%2Fimg%2F.%2Fa.PNG", 200, "image/png", "img/a.PNG"},
    {"unicode name", "odxasset://vault/%E5%9B%BE.pdf", 200, "application/pdf", "图.pdf"},
    {"drawing", "odxasset://vault/d.svg", 200, "image/svg+xml", "d.svg"},
    {"double extension", "odxasset://vault/archive.tar.gz", 200, "application/octet-stream", "archive.tar.gz"},
    {"link inside the vault", "odxasset://vault/link-in.png", 200, "image/png", "img/a.PNG"},
    {"parent", "odxasset://vault/..%2Fsecret.txt", 404, "", ""},
    {"parent after a folder", "odxasset://vault/img%2F..%2F..%2Fsecret.txt", 404, "", ""},
    {"absolute", "odxasset://vault/%2Fetc%2Fhostname", 404, "", ""},
    {"drive prefix", "odxasset://vault/C%3A%2FWindows%2Fwin.ini", 404, "", ""},
    {"other host", "odxasset://other/img%2Fa.PNG", 404, "", ""},
    {"other scheme", "ondrix://vault/img%2Fa.PNG", 404, "", ""},
    {"the root folder", "odxasset://vault/", 404, "", ""},
    {"a folder", "odxasset://vault/img", 404, "", ""},
    {"missing", "odxasset://vault/nope.png", 404, "", ""},
    {"link to a file outside", "odxasset://vault/link-out.png", 404, "", ""},
    {"through a linked folder outside", "odxasset://vault/outdir%2Fsecret.txt", 404, "", ""},
};

class VaultAssetTest : public ::testing::Test {
 protected:
  // Both outward links lead to a file that exists: link-out.png resolves from the vault folder to
  // dir/secret.txt, and outdir is dir itself. Their expected 404s therefore cannot come from a
  // missing file, only from where the path ends up.
  void SetUp() override {
    root = dir / "vault";
    testing::write_text(root / "img" / "a.PNG", "\x89PNG picture");
    testing::write_text(root / "图.pdf", "%PDF-1.4");
    testing::write_text(root / "archive.tar.gz", "zip");
    testing::write_text(root / "d.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
    testing::write_text(dir / "secret.txt", "secret");
    fs::create_symlink("img/a.PNG", root / "link-in.png");
    fs::create_symlink("../secret.txt", root / "link-out.png");
    fs::create_symlink(dir.path(), root / "outdir");
  }
  // Sets the session directly under the vault's lock, filling in just the root, instead of running
  // the open_vault command.
  void open_vault() {
    app.state.vault.with([&](std::optional<VaultSession>& v) {
      v.emplace();
      v->root = root.string();
    });
  }

  testing::TempDir dir;
  fs::path root;
  AppContext app;
};

TEST_F(VaultAssetTest, AnswersOnlyFilesInsideTheOpenVault) {
  open_vault();
  for (const auto& c : kCases) {
    const auto a = answer_vault_asset(app.state, c.uri);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(a.content_type, c.type) << c.name;
      EXPECT_EQ(a.cache_control, "max-age=300") << c.name;
      EXPECT_EQ(a.body, testing::read_text(root / fs::u8path(c.file))) << c.name;
      // Only a drawing, which a browser would run as a document, is sandboxed.
      EXPECT_EQ(a.content_security_policy.starts_with("sandbox"), a.content_type == "image/svg+xml") << c.name;
    } else {
      // A refusal carries no body and no type, so a missing file and a forbidden one look alike to
      // the caller.
      EXPECT_TRUE(a.body.empty() && a.content_type.empty()) << c.name;
    }
  }
}

TEST_F(VaultAssetTest, RefusesEverythingWithoutAnOpenVaultOrWithAPoisonedLock) {
  EXPECT_EQ(answer_vault_asset(app.state, "odxasset://vault/img%2Fa.PNG").status, 404);
  open_vault();
  try {
    // An exception that leaves the callback while the lock is held poisons it. The catch keeps the
    // test running, and the request below must then be refused although the session and the file
    // are still in place.
    app.state.vault.with([](auto&) -> int { throw std::runtime_error("fault"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(answer_vault_asset(app.state, "odxasset://vault/img%2Fa.PNG").status, 404);
}

// A file larger than memory is streamed piece by piece; read whole it is a
// 404. Either way the vault lock stays usable.
TEST_F(VaultAssetTest, LargeFilesAreStreamedAndNeverPoisonTheLock) {
  open_vault();
  {
    const int fd = ::open((root / "huge.png").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);  // 1 TiB without disk space
    ::close(fd);
  }
  // Reading the whole file would need a 1 TiB string, so this must end as an ordinary 404, and the
  // failure must not leave the lock poisoned.
  EXPECT_EQ(answer_vault_asset(app.state, "odxasset://vault/huge.png").status, 404);
  EXPECT_FALSE(app.state.vault.poisoned());
  auto open = open_vault_asset(app.state, "odxasset://vault/huge.png");
  ASSERT_EQ(open.status, 200);
  ASSERT_TRUE(open.reader);
  EXPECT_TRUE(open.body.empty());
  EXPECT_EQ(open.reader->size(), uint64_t{1} << 40);
  std::string chunk;
  ASSERT_TRUE(open.reader->read(chunk));
  // The first piece is 256 KiB, and its bytes are zero because a file extended by ftruncate reads
  // as zeros.
  EXPECT_EQ(chunk, std::string(256 * 1024, '\0'));
  // Read through the reader, a small file is its bytes, then the end.
  auto small = open_vault_asset(app.state, "odxasset://vault/img%2Fa.PNG");
  ASSERT_TRUE(small.reader && small.reader->read(chunk));
  // chunk still held 262144 zeros from the huge file, so equality shows that read replaces the
  // buffer instead of appending to it.
  EXPECT_EQ(chunk, "\x89PNG picture");
  EXPECT_FALSE(small.reader->read(chunk));
  // A pipe in the vault is not served and does not block.
  ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and none exists here, so a blocking
  // open would hang the test at this call.
  EXPECT_EQ(open_vault_asset(app.state, "odxasset://vault/pipe.png").status, 404);
  EXPECT_EQ(answer_vault_asset(app.state, "odxasset://vault/img%2Fa.PNG").status, 200);
}

// a.tar.gz is looked up by gz and a.png.txt by txt, so an image extension earlier in the name has
// no effect, and an unlisted or absent extension falls back to application/octet-stream.
TEST(VaultAssetTypes, ByLowerCasedLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "image/png"},     {"a.JPG", "image/jpeg"},      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},     {"a.webp", "image/webp"},     {"a.avif", "image/avif"},
      {"a.SVG", "image/svg+xml"}, {"a.bmp", "image/bmp"},       {"a.ico", "image/x-icon"},
      {"a.pdf", "application/pdf"}, {"a.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"}, {"a.png.txt", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(asset_content_type(name), type) << name;
}

// A sequence is decoded only with two hex digits after the percent sign, so 100%, %zz and %4 stay
// as written. A decoded byte that is not valid UTF-8, such as FF, becomes U+FFFD, the bytes EF BF
// BD.
TEST(VaultAssetDecoding, PercentSequencesAndInvalidUtf8) {
  EXPECT_EQ(percent_decode("a%2Fb%20c"), "a/b c");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
}

// The same requests through serve mode's route answer exactly the same.
struct HttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

HttpAnswer http_get(uint16_t port, const std::string& target, const std::string& token) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  HttpAnswer out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[4096];
    // Reads until the server closes, which the Connection: close header asks for; on a connection
    // kept open, recv would block here after the answer.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
    const auto end = raw.find("\r\n\r\n");
    if (raw.size() > 12 && end != std::string::npos) {
      // The status line starts with HTTP/1.1 and a space, nine characters, so the three digits
      // begin at index 9.
      out.status = std::stoi(raw.substr(9, 3));
      out.head = raw.substr(0, end);
      // Header names may come in any case, so the whole head is lower-cased, and the strings
      // searched in it must be lower case too.
      for (auto& c : out.head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.body = raw.substr(end + 4);
    }
  }
  ::close(fd);
  return out;
}

TEST_F(VaultAssetTest, ServeModeAnswersLikeTheWindow) {
  testing::IsolatedConfig config;
  Dispatcher dispatcher(app);
  ASSERT_TRUE(dispatcher.call("open_vault", {{"path", root.string()}}).ok);
  ServeOptions options;
  options.port = 0;
  options.open_browser = false;
  serve::ServeServer server(dispatcher, options);
  server.start();
  for (const auto& c : kCases) {
    std::string uri = c.uri;
    if (!uri.starts_with("odxasset://")) continue;  // only this scheme has a route
    const auto expected = answer_vault_asset(app.state, uri);
    const auto got = http_get(server.port(), "/odxasset/" + uri.substr(11), server.token());
    EXPECT_EQ(got.status, expected.status) << c.name;
    EXPECT_EQ(got.body, expected.body) << c.name;
    if (expected.status == 200) {
      EXPECT_NE(got.head.find("content-type: " + expected.content_type), std::string::npos) << c.name;
      EXPECT_NE(got.head.find("cache-control: max-age=300"), std::string::npos) << c.name;
      EXPECT_EQ(got.head.find("content-security-policy: sandbox") != std::string::npos,
                !expected.content_security_policy.empty())
          << c.name;
    }
  }
  // The token rules of every other route hold here too.
  EXPECT_EQ(http_get(server.port(), "/odxasset/vault/img%2Fa.PNG", "wrong").status, 401);
  server.stop();
}

}  // namespace
}  // namespace ondrix
