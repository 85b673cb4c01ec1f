#pragma once

#include "CommandLine.h"

#include <atomic>

namespace morvelle
{

// Stems through their own channel pairs of one console, rendered in parallel, and their
// sum as a mix.
namespace ConsoleRender
{
    // Returns the exit status. Throws RenderError for what is refused, always before any
    // output is written, and Render::Cancelled when `interrupted` is set while rendering.
    int run (const RenderOptions& options, const std::atomic<bool>& interrupted);

    // The pair stem `index` plays on: they follow each other from `firstPair` and wrap
    // after the last one.
    constexpr int pairOf (int firstPair, int index) { return (firstPair + index) % consolePairs; }
}

} // namespace morvelle
