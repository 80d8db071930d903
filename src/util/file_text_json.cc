/*
 * Lets a Json value stand for text that stays in an open file until the value is written out.
 * Within a FileTextScope, file_text_json puts the file into a process-wide registry and returns a
 * binary value holding only its id; file_text_of turns that id back into the file, whose bytes can
 * then be appended or streamed. The ids belong to the scope, or to the object from keep(), and are
 * removed with that owner, so the value must be written before then.
 */
#include "util/file_text_json.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/file_send.h"

namespace ondrix {
namespace {

constexpr std::uint8_t kFileTextSubtype = 0x46;  // 'F'
constexpr size_t kPieceBytes = 1 << 20;

// Every file text a live scope or keeper holds, by id. Values carry only the
// id, so a copy of a value can never reach a closed descriptor.
struct Registry {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::shared_ptr<const FileText>> texts;
  uint64_t next_id = 1;

  uint64_t add(std::shared_ptr<const FileText> text) {
    std::lock_guard g(mutex);
    const uint64_t id = next_id++;
    texts.emplace(id, std::move(text));
    return id;
  }
  void remove(const std::vector<uint64_t>& ids) {
    // Locals are destroyed in reverse order, so this list, declared before the guard, outlives the
    // lock. A text still shared by a caller of find() stays open until that caller lets go.
    std::vector<std::shared_ptr<const FileText>> closing;  // closed outside the lock
    std::lock_guard g(mutex);
    for (const uint64_t id : ids) {
      auto it = texts.find(id);
      if (it == texts.end()) continue;
      closing.push_back(std::move(it->second));
      texts.erase(it);
    }
  }
  std::shared_ptr<const FileText> find(uint64_t id) {
    std::lock_guard g(mutex);
    auto it = texts.find(id);
    return it == texts.end() ? nullptr : it->second;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

thread_local FileTextScope* current_scope = nullptr;

struct Keeper {
  std::vector<uint64_t> ids;
  ~Keeper() { registry().remove(ids); }
};

[[noreturn]] void read_failed() { throw std::runtime_error("cannot read the answer's text from its file"); }

}  // namespace

// Scopes form a stack per thread through outer_, so they must end on the thread that made them, in
// reverse order.
FileTextScope::FileTextScope() : outer_(current_scope) { current_scope = this; }

FileTextScope::~FileTextScope() {
  current_scope = outer_;
  registry().remove(ids_);
}

std::shared_ptr<const void> FileTextScope::keep() {
  if (ids_.empty()) return nullptr;
  auto keeper = std::make_shared<Keeper>();
  // The swap leaves the scope without ids, so its destructor removes nothing that the keeper now
  // holds.
  keeper->ids.swap(ids_);
  return keeper;
}

Json file_text_json(FileText file) {
  if (!current_scope) {
    std::string text;
    append_file_text(file, text);
    return preserialized_json(text);
  }
  const uint64_t id = registry().add(std::make_shared<const FileText>(std::move(file)));
  current_scope->ids_.push_back(id);
  Json::binary_t::container_type bytes(sizeof id);
  std::memcpy(bytes.data(), &id, sizeof id);
  return Json::binary(std::move(bytes), kFileTextSubtype);
}

bool is_file_text_json(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kFileTextSubtype;
}

std::shared_ptr<const FileText> file_text_of(const Json& value) {
  const auto& bytes = value.get_binary();
  // Ids start at 1, so a value of the wrong size keeps 0, finds nothing and throws.
  uint64_t id = 0;
  if (bytes.size() == sizeof id) std::memcpy(&id, bytes.data(), sizeof id);
  auto text = registry().find(id);
  if (!text) throw std::logic_error("an answer's file text was written after its reply was released");
  return text;
}

void append_file_text(const FileText& text, std::string& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(text.length));
  const long n = platform::read_at(text.fd.get(), text.offset, out.data() + start, static_cast<size_t>(text.length));
  if (n != static_cast<long>(text.length)) {
    out.resize(start);
    read_failed();
  }
}

void write_file_text(const FileText& text, std::ostream& out) {
  // A text of 2.5 MiB goes out as 1, 1 and 0.5 MiB. Earlier pieces are already in `out` when a
  // later read fails.
  std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(text.length, kPieceBytes)));
  for (uint64_t at = 0; at < text.length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(text.length - at, piece.size()));
    if (platform::read_at(text.fd.get(), text.offset + at, piece.data(), want) != static_cast<long>(want))
      read_failed();
    out.write(piece.data(), static_cast<std::streamsize>(want));
    at += want;
  }
}

}  // namespace ondrix
