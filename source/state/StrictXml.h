#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace morvelle
{

// Reads a text as one XML document of the kind a state block holds, with expat. The
// text must be well-formed, strictly valid UTF-8 (whatever its declaration says) with no
// byte-order mark, with character references of at most eight digits that name
// characters (those XML forbids but JUCE's writer writes among them), no document type
// declaration at all (so no entity is ever defined or expanded), at most `maximumDepth`
// levels of elements, processing instructions only outside the root element, and
// "base64:" attributes only in the form JUCE's writer gives them. JUCE's XML reader is lenient
// and recursive: on some malformed texts it never returns, and deep nesting exhausts
// the stack, so untrusted text goes through this first.
namespace StrictXml
{
    // Deeper documents are refused: a saved state is two levels deep.
    constexpr int maximumDepth = 64;

    bool isAcceptable (const char* text, size_t length);

    enum class Tree
    {
        refused,
        built,
        // Texts whose tree JUCE builds in a way of its own are left to JUCE's reader and
        // its tree conversion, so that they read as they always have: a start tag holding
        // a raw tab, line feed or carriage return (XML turns those into spaces in attribute
        // values, JUCE's reader keeps them), a tag or attribute name beyond ASCII (JUCE's
        // reader judges those letters by the C library's locale), an attribute named
        // "base64:..." (JUCE's conversion may decode it into binary data), or a reference
        // to a character that XML forbids (expat refuses it).
        leftToTheFramework
    };

    // Checks the text and, when it is built, gives the tree that JUCE's reader and
    // juce::ValueTree::fromXml would give: a tree per element, typed by its tag, with the
    // attributes as string properties in order (references resolved) and the child
    // elements in order; text, comments and instructions leave no trace in a tree.
    Tree readTree (const char* text, size_t length, juce::ValueTree& root);
}

} // namespace morvelle
