// The state each input of the bundle fuzzers starts from: not the default, so that a
// restore that silently falls back to defaults shows up as a change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvelle
{

// The plug-in's state block framed as the framework frames XML ("VC2!", the text's size
// with its NUL, little-endian, then the text), with no host's trailer after it.
inline std::vector<char> startingStateBlock()
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<PARAMETERS><PARAM id=\"drive\" value=\"6.5\"/><PARAM id=\"mix\" value=\"40.0\"/>"
                             "<PARAM id=\"type\" value=\"2.0\"/></PARAMETERS>";
    const auto length = (uint32_t) text.size() + 1;
    std::vector<char> block { 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back ((char) (length >> shift));
    block.insert (block.end(), text.begin(), text.end());
    block.push_back ('\0');
    return block;
}

} // namespace morvelle
