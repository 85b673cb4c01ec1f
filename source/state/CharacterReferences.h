#pragma once

#include <cstddef>
#include <string>

namespace morvelle
{

// The numeric character references (&#...; and &#x...;) of a state text, outside comments,
// CDATA sections and processing instructions, as far as they decide whether the text is
// read. Run before expat, on texts that hold "&#" at all.
namespace CharacterReferences
{
    struct Scan
    {
        // More than eight digits: refused, as states have always been (JUCE's writer never
        // writes more than seven, and its reader misreads some longer ones).
        bool tooLong = false;

        // References to characters that XML 1.0 does not allow (controls other than tab,
        // line feed and carriage return, U+FFFE, U+FFFF). JUCE's writer writes such a
        // character as a reference, and earlier releases read them back, so saved projects
        // may hold them: expat refuses them, so it checks `checkable` instead.
        bool legacy = false;

        // With `legacy`: the text with each such reference's digits replaced by those of a
        // character XML allows, of the same length, so that expat judges everything else.
        std::string checkable;
    };

    Scan scan (const char* text, size_t length);
}

} // namespace morvelle
