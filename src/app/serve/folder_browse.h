#pragma once
// Serve mode's folder browser: GET /folders?path=ABS lists the sub-folders of
// an absolute folder on this machine, so the page can offer completion when
// the user types where a vault is or should go. The window has a native
// folder dialog instead and never calls this.
#include <string>
#include <vector>

#include "app/serve/http_server.h"

namespace ondrix::serve {

// Answers {"ok":true,"result":{"path":ABS,"folders":[names…]}} or
// {"ok":false,"error":message}. An empty path lists the home folder.
HttpResponse folder_listing(const HttpRequest& request);

// The listing itself (tests): the folder made absolute and its sub-folder
// names, sorted; names beginning with "." are left out. Throws
// std::runtime_error with a message on failure.
struct FolderListing {
  std::string path;
  std::vector<std::string> folders;
};
FolderListing list_folders(const std::string& path);

}  // namespace ondrix::serve
