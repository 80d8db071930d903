#pragma once
// Saving over a file only while it is still the version the writer last saw,
// so an outside change (a sync, a pull, another editor) is never overwritten
// unnoticed.
#include <string>
#include <string_view>

namespace ondrix::vault {

// The version of a file's content as the page names it: SHA-256, lower-case hex.
std::string content_version(std::string_view content);

// Replaces the file `name` in the folder handle `folder` like replace_file_in,
// but only when the file on disk still has the content version `expected` (a
// missing file never matches). The new content goes to a temporary sibling
// first and the disk is compared again right before the rename, so the window
// for a racing writer is as short as the rename itself. Returns false, leaving
// the file untouched, on a mismatch; other failures throw FsError.
bool replace_file_in_if_unchanged(int folder, const std::string& name, std::string_view data,
                                  std::string_view expected);

}  // namespace ondrix::vault
