// Module Unit1: the search for a file in a folder tree.
#pragma once

#include "System.h"

#include <functional>

// Called after every folder entry so that the program keeps answering meanwhile (the window
// passes the application's message processing). It returns false when the search is to stop at
// once, as when the program is asked to end; the search then finds nothing. Empty: nothing is
// called and the search runs to its end.
using TProcessMessages = std::function<bool()>;

// Depth-first search below `folder` for an entry named `fileName`, letters a-z and A-Z compared
// without regard to case and every other character exactly. A subfolder's contents come before
// its own name and before the entries after it; folders whose names begin with "." are not
// entered, and no link (or mount point) leads into a folder that is being searched or that was
// entered that way before, so the search ends on any tree.
// `path` receives the first match as folder + separator + the names on the way, or the empty
// string. A folder that cannot be read counts as empty; nothing is reported or raised. The
// folders below `folder` are searched as they stand on the disk, since the search only passes
// through them: one whose contents would first have to be fetched (an automount point not
// mounted yet on Linux, a placeholder of remote files on Windows) counts as empty. `folder`
// itself is searched in full.
void FindFileRecursive(const UnicodeString& fileName, const UnicodeString& folder, bool recurse,
                       UnicodeString& path, const TProcessMessages& processMessages = {});
