/*
 * Finds the numeric character references in a state text by jumping from one '<' or '&' to the
 * next, and steps over comments, CDATA sections and processing instructions whole. A reference
 * with more than eight digits ends the scan at once with tooLong set. A reference to a character
 * XML refuses is rewritten, in a copy of the text, as an allowed character with the same number of
 * digits, so every byte offset stays the same.
 */
#include "CharacterReferences.h"

#include <cstring>
#include <string_view>

namespace morvelle
{

namespace CharacterReferences
{
    namespace
    {
        // Eight digits, even in hex, fit in 32 bits, so the value cannot overflow unsigned long.
        constexpr size_t maximumDigits = 8;

        bool isLegacyCharacter (unsigned long c)
        {
            // Zero is never counted here, and tab, line feed and carriage return are allowed by
            // XML.
            return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff;
        }

        int digitValue (char c, bool hex)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (hex && c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }
    }

    Scan scan (const char* text, size_t length)
    {
        Scan result;
        const std::string_view whole (text, length);

        // Past the end of a construct that starts at `from` and ends with `end`.
        const auto skipTo = [&] (size_t from, std::string_view end)
        {
            const auto found = whole.find (end, from);
            // An unclosed construct runs to the end of the text, which ends the loop.
            return found == std::string_view::npos ? length : found + end.size();
        };

        for (auto i = whole.find_first_of ("<&"); i < length; i = whole.find_first_of ("<&", i))
        {
            const auto rest = whole.substr (i);

            if (rest.starts_with ("<!--"))
                i = skipTo (i + 4, "-->");
            else if (rest.starts_with ("<![CDATA["))
                i = skipTo (i + 9, "]]>");
            else if (rest.starts_with ("<?"))
                i = skipTo (i + 2, "?>");
            else if (rest.starts_with ("&#"))
            {
                // Only a lowercase 'x' marks hex; "&#X1;" reads no digits here.
                const bool hex = rest.size() > 2 && rest[2] == 'x';
                const auto firstDigit = i + (hex ? 3 : 2);
                unsigned long value = 0;
                size_t digits = 0;

                // Every digit is counted, but only the first eight are added, so the digit count
                // can pass the limit while the value stays bounded.
                for (auto k = firstDigit; k < length && digitValue (text[k], hex) >= 0; ++k, ++digits)
                    if (digits < maximumDigits)
                        value = value * (hex ? 16 : 10) + (unsigned long) digitValue (text[k], hex);

                if (digits > maximumDigits)
                {
                    result.tooLong = true;
                    return result;
                }

                // For example, "&#x1;" becomes "&#x9;" and "&#0001;" becomes "&#0032;".
                if (digits > 0 && firstDigit + digits < length && text[firstDigit + digits] == ';' && isLegacyCharacter (value))
                {
                    // The copy is made only at the first such reference, so later rewrites go into
                    // the same copy.
                    if (! result.legacy)
                        result.checkable.assign (text, length);
                    result.legacy = true;

                    // A tab for a single digit, else a space ("20" in hex, "32" in decimal),
                    // with leading zeros to keep the length.
                    const std::string_view allowed = digits == 1 ? "9" : (hex ? "20" : "32");
                    auto* out = result.checkable.data() + firstDigit;
                    std::memset (out, '0', digits - allowed.size());
                    std::memcpy (out + digits - allowed.size(), allowed.data(), allowed.size());
                }

                i = firstDigit + digits;
            }
            else
                ++i;
        }

        return result;
    }
}

} // namespace morvelle
