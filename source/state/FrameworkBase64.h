#pragma once

#include <string_view>

namespace morvelle
{

// The framework's base-64 form of a block of bytes, as its writer gives it: the size in
// decimal digits, '.', and the characters that encode that many bytes. Its decoder takes
// the size before the '.' on trust and allocates it before reading a character, so
// untrusted text in this form goes through this check first.
namespace FrameworkBase64
{
    // The most digits the size may have: a state of ours is far smaller than 10^9 bytes.
    constexpr size_t maximumSizeDigits = 9;

    // True when `text` is exactly such a block: 1 to 9 digits, '.', then exactly the number
    // of characters of the framework's alphabet that encode that many bytes.
    bool isWhole (std::string_view text) noexcept;
}

} // namespace morvelle
