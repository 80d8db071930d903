#pragma once
// Rewriting the links of many notes as one change: first a plan (every
// source read and its new text made, nothing written), then the writes, each
// atomic and each only over the text the plan read; a failing write puts
// back the files already written, so the notes end as they all were or as
// they all should be.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vault/link_spans.h"
#include "vault/note_index.h"

namespace ondrix::vault {

// The link keys (link_key form) that may name `note`: its path and title,
// each with and without ".md", and its aliases. Whether a key really names it
// is for resolution to say.
std::vector<std::string> keys_naming(const NoteIndex& note);

// A note whose links are to be looked at: where it is read now and where it
// is written (elsewhere when a rename has moved it meanwhile).
struct LinkSource {
  std::string path;
  std::string write_path;
};

// What becomes of one link: nothing, new parts, or left alone with a reason.
struct LinkVerdict {
  std::optional<std::string> target;   // the new target text
  std::optional<std::string> subpath;  // the new text after "#"
  std::optional<std::string> skip;     // why the link was left although it may name the note
};
using DecideLink = std::function<LinkVerdict(const LinkSource& source, const LinkSpan& link)>;
// Edits beside the links of one source (a heading line, say), given its text.
using ExtraEdits = std::function<std::vector<TextEdit>(const LinkSource& source, std::string_view text)>;

struct FileRewrite {
  std::string path;        // read from here
  std::string write_path;  // written here
  std::string before;      // the text read
  std::string after;
  size_t links = 0;        // links rewritten
};

struct SkippedLink {
  std::string path;
  std::string reason;
};

struct RewritePlan {
  std::vector<FileRewrite> files;  // only those whose text changes
  std::vector<SkippedLink> skipped;
};

// Reads every source beneath the vault root handle `root` and asks `decide`
// about each of its links outside code. A source that cannot be read (or is
// not UTF-8) is reported in `skipped` and left out.
RewritePlan plan_link_rewrites(int root, const std::vector<LinkSource>& sources, const DecideLink& decide,
                               const ExtraEdits& extra = {});

// A write of the plan failed; the files written before it have been put back
// (`unrestored` lists any that could not be).
class LinkWriteError : public std::runtime_error {
 public:
  LinkWriteError(std::string path, const std::string& error, std::vector<std::string> unrestored)
      : std::runtime_error(error), path(std::move(path)), unrestored(std::move(unrestored)) {}
  std::string path;
  std::vector<std::string> unrestored;
};

// The two steps of writing one file: its new text to a temporary beside it,
// then (once every temporary is on disk) the temporary over the file.
enum class WriteStep { kTemporary, kReplace };

// Called before each step for each file (tests use it to change the disk
// under the writer).
using BeforeWrite = std::function<void(const std::string& write_path, WriteStep step)>;

// Where the time of a rewrite went, in milliseconds.
struct RewriteTimes {
  double plan = 0;         // reading the sources and making the new texts
  double checks = 0;       // comparing each file with the text the plan read
  double temporaries = 0;  // then waiting for the new texts beside them to reach the disk
  double replace = 0;      // comparing each file again and renaming over it
  double folders = 0;      // flushing the entries of the folders
};

// Writes every file of the plan at its write_path as one change: all new
// texts go to temporaries first, flushed together, and each then replaces its
// file only while the file still holds the text the plan read; the folders
// are flushed once at the end, and only then does the call return. The
// replaced files are freed later, off the caller's path (link_release.h). On
// the first failure every temporary is removed, the files already replaced
// get their old text back and LinkWriteError is thrown. `times` (when given)
// receives the time of each step.
void write_link_rewrites(int root, const std::vector<FileRewrite>& files, const BeforeWrite& before_write = {},
                         RewriteTimes* times = nullptr);

}  // namespace ondrix::vault
