#pragma once

#include <cstddef>

// A strict, non-recursive check that a text is one well-formed XML document of the
// kind a state block holds: an optional declaration, one root element, comments,
// CDATA sections and the predefined or numeric character references, with processing
// instructions only outside the root. Document type declarations are refused. JUCE's XML reader is lenient
// and recursive: on some malformed texts it never returns, and deep nesting exhausts
// the stack, so untrusted text goes through this check first.
namespace XmlWellFormedness
{
    // Deeper documents are refused: a saved state is two levels deep.
    constexpr int maximumDepth = 64;

    // `text` must be valid UTF-8 (checked separately).
    bool isWellFormedDocument (const char* text, size_t length);
}
