#pragma once
// Edits of a mimeapps.list file (the per-user table of which programs are
// offered for which file types). Lines, comments and the entries of other
// programs are kept exactly as they were.
#include <span>
#include <string>
#include <string_view>

namespace ondrix::os_integration {

// Adds `desktop_id` to the end of the list of each MIME type in section
// "[Added Associations]" (created when missing); a list that already holds
// it is left alone, so adding twice equals adding once. The default
// applications are never touched.
std::string add_associations(std::string_view text, std::span<const std::string> mime_types,
                             std::string_view desktop_id);

// Removes `desktop_id` from every list of "[Added Associations]" and
// "[Default Applications]"; a key whose list becomes empty is removed.
std::string remove_associations(std::string_view text, std::string_view desktop_id);

}  // namespace ondrix::os_integration
