#pragma once
// The clean-up applied to the system's error texts before they go into a message.

#include <string>
#include <string_view>

// The text without its trailing run of spaces, control characters and ASCII periods, so
// that a message built around it does not end in "..", a stray space or a line break.
std::string TrimSystemErrorText(std::string_view text);
