// Module Unit1: the search for a file in a folder tree.
#pragma once

#include "System.h"

#include <functional>

// Called after every folder entry so that the program keeps answering meanwhile (the window
// passes the application's ProcessMessages). Empty: nothing is called.
using TProcessMessages = std::function<void()>;

// Depth-first search below `folder` for an entry named `fileName`, letters a-z and A-Z compared
// without regard to case and every other character exactly. A subfolder's contents come before
// its own name and before the entries after it; folders whose names begin with "." are not
// entered, and no folder is entered twice, so links leading back up the tree cannot loop.
// `path` receives the first match as folder + separator + the names on the way, or the empty
// string. A folder that cannot be read counts as empty; nothing is reported or raised.
void FindFileRecursive(const UnicodeString& fileName, const UnicodeString& folder, bool recurse,
                       UnicodeString& path, const TProcessMessages& processMessages = {});
