// Whether the calling thread has entered COM (CoInitialize/CoInitializeEx not yet balanced by
// CoUninitialize).
#pragma once

namespace standin::internal {

bool HasEnteredCom();

} // namespace standin::internal
