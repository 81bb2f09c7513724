// Errors that reach the class library's message handling.
#pragma once

#include <exception>

namespace vcl::backend {

// The run time's error box for any exception: the run time's own with its message, any other
// with its what() text.
void ShowAnyException(const std::exception& error) noexcept;

} // namespace vcl::backend
