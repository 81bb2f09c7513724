// The start-up search from the root of the file system for a name that exists nowhere: it must
// end, and what it opens is watched from outside (search-from-root.sh).
#include "FindFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main()
{
    const UnicodeString nowhere =
        u"no-such-entry-" + Utf8ToUnicode(std::to_string(getpid())) + u"-anywhere.dll";
    UnicodeString path;
    FindFileRecursive(nowhere, u"/", true, path);
    if (!path.empty()) {
        std::printf("found %s\n", UnicodeToUtf8(path).c_str());
        return 1;
    }
    std::printf("found nothing\n");
    return 0;
}
