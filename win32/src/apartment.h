// Whether the calling thread has entered COM (CoInitialize/CoInitializeEx not yet balanced by
// CoUninitialize), and where the threads in COM stand on their way through the runtime.
#pragma once

#include <cstdint>
#include <map>

namespace standin::internal {

bool HasEnteredCom();

// A thread passes a point of the runtime when it enters or leaves COM and when it asks for
// unused libraries to be freed: calls that a thread makes from its own code, never from inside
// a library's. A thread that was in the middle of a call into a library's object (the end of a
// last Release, say) has returned from it once it has passed such a point.
//
// The threads in COM other than the caller, each entry into COM by its serial number, with the
// points it has passed so far.
using ComPassages = std::map<std::uint64_t, std::uint64_t>;
ComPassages OtherThreadsInCom();
// Whether every thread of `then` has passed a point since, or left COM.
bool PassedSince(const ComPassages& then);
// The calling thread passes a point (when it is in COM).
void PassPoint();

} // namespace standin::internal
