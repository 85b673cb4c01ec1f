#include "FrameworkBase64.h"

namespace morvelle
{

namespace FrameworkBase64
{
    bool isWhole (std::string_view text) noexcept
    {
        // The framework's own alphabet: its encoding differs from RFC 4648's.
        constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

        const auto dot = text.find ('.');
        if (dot == std::string_view::npos)
            return false;

        const auto digits = text.substr (0, dot), data = text.substr (dot + 1);

        if (digits.empty() || digits.size() > maximumSizeDigits
            || digits.find_first_not_of ("0123456789") != std::string_view::npos
            || data.find_first_not_of (alphabet) != std::string_view::npos)
            return false;

        size_t size = 0;
        for (const auto digit : digits)
            size = size * 10 + (size_t) (digit - '0');

        // Six bits a character, the last one partly filled.
        return data.size() == (size * 8 + 5) / 6;
    }
}

} // namespace morvelle
