#pragma once

#include <cstddef>

namespace morvelle
{

// The component state a VST3 host stores: the plug-in's block, then the framework's
// trailer (8 zero bytes, a private block holding the bypass value, that block's size as
// a little-endian 64-bit number, then "JUCEPrivateData"). The framework's wrapper takes
// that size on trust and reads its private block with a reader that allocates from counts
// in the data, so a state from a host goes through this check before the wrapper sees it.
namespace ComponentState
{
    // True when the wrapper may read `data`: a block without the trailer (the plug-in's
    // reader takes it whole), or a block whose trailer is exactly what the wrapper writes,
    // with a block of the plug-in's before it.
    bool mayReachFramework (const char* data, size_t size);
}

} // namespace morvelle
