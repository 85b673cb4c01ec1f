#pragma once

#include <cstddef>

// Whether a text is one XML document of the kind a state block holds, as checked by
// expat: well-formed, strictly valid UTF-8 (whatever its declaration says), character
// references that name characters, no document type declaration at all (so no entity
// is ever defined or expanded), at most `maximumDepth` levels of elements, and
// processing instructions only outside the root element. JUCE's XML reader is lenient
// and recursive: on some malformed texts it never returns, and deep nesting exhausts
// the stack, so untrusted text goes through this check first.
namespace StrictXml
{
    // Deeper documents are refused: a saved state is two levels deep.
    constexpr int maximumDepth = 64;

    bool isAcceptable (const char* text, size_t length);
}
