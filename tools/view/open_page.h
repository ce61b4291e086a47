// --open: the page handed to the desktop's browser without the token ever
// standing on a command line (where every local user reads it for as long
// as the browser runs) and without a shell (which would read the address
// as a command). A small page that forwards to the address is written into
// a folder of its own that only this user may enter, and the desktop's
// opener is started on that file directly.
#pragma once

#include <string>

namespace view {

struct OpenedPage {
  std::string folder;  // empty when nothing was made
  std::string file;
};

// Writes the forwarding page and starts the opener on it; false with
// *error (the folder and file are removed again then).
bool openInBrowser(const std::string& address, OpenedPage* page, std::string* error);
// Removes the page and its folder (at the end of the run).
void removePage(OpenedPage* page);

}  // namespace view
