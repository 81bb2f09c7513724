// The start-up search from the root of the file system for a name that exists nowhere: it must
// end, and what it opens is watched from outside (search-from-root.sh). Two look-ups of names
// that exist nowhere mark where the search begins and ends in the trace, apart from what the
// run time (a sanitizer's, say) reads for itself.
#include "FindFile.h"
#include "utf.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main()
{
    const UnicodeString nowhere =
        u"no-such-entry-" + utf::ToUtf16(std::to_string(getpid())) + u"-anywhere.dll";
    UnicodeString path;
    access("/audiodiag-search-begins", F_OK);
    FindFileRecursive(nowhere, u"/", true, path);
    access("/audiodiag-search-ends", F_OK);
    if (!path.empty()) {
        std::printf("found %s\n", utf::ToUtf8(path).c_str());
        return 1;
    }
    std::printf("found nothing\n");
    return 0;
}
