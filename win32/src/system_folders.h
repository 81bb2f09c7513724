// The Windows folder the stand-in gives the program, as Windows and Wine give every process one.
#pragma once

#include <optional>
#include <string>

namespace standin::internal {

// The folder laid out beside the program: WIN32_STANDIN_WINDOWS_FOLDER, taken relative to the
// folder of the running executable and resolved to a path without links or "..", so that it
// names the same files as the mappings of the libraries loaded from it. None when the program
// brings no such folder (or the stand-in was built without the setting). Once found, it is the
// same for the rest of the process.
std::optional<std::string> WindowsFolder();
// Its System32 folder, where the system's libraries lie; none without a Windows folder.
std::optional<std::string> SystemFolder();

} // namespace standin::internal
