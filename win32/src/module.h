// The running program's own file.
#pragma once

#include <optional>
#include <string>

namespace standin::internal {

// The executable's path as the kernel knows it (links resolved); none, with errno set, when it
// cannot be read.
std::optional<std::string> ExecutablePath();

} // namespace standin::internal
