// The check a VST3 component state passes before the framework's wrapper reads it: its
// trailer must be exactly what the wrapper writes, or absent.
#include "ComponentState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace morvelle
{

using namespace std::string_literals;

namespace
{
    // The private block the wrapper writes: a tree "JUCEPrivateData" whose one property,
    // "Bypass", holds a bool (the framework's stream markers: 2 true, 3 false).
    std::string privateBlock (bool bypassed)
    {
        return "JUCEPrivateData\0"s + "\x01\x01"s + "Bypass\0"s + "\x01\x01"s + (bypassed ? "\x02"s : "\x03"s) + "\0"s;
    }

    // Writes the value as eight bytes, least significant first, so 0x0102 gives 02 01 followed by
    // six zero bytes.
    std::string littleEndian (uint64_t value)
    {
        std::string bytes;
        for (int i = 0; i < 8; ++i)
            bytes += (char) ((value >> (8 * i)) & 0xff);
        return bytes;
    }

    // Lays out a state as the plug-in's block, the padding (eight zero bytes unless given), the
    // private data, the eight-byte written size, and the marker string last, so the marker sits at
    // the very end of the state.
    std::string withTrailer (const std::string& block, const std::string& privateData, uint64_t writtenSize,
                             const std::string& padding = std::string (8, '\0'))
    {
        return block + padding + privateData + littleEndian (writtenSize) + "JUCEPrivateData";
    }

    // The std::string literals keep their embedded zero bytes, so data() and size() hand the check
    // every byte, zeros included.
    bool mayReach (const std::string& state) { return ComponentState::mayReachFramework (state.data(), state.size()); }
}

TEST (ComponentState, OnlyTheTrailerTheWrapperWritesReachesIt)
{
    const auto block = "VC2!\x05\0\0\0<P/>\0"s; // stands for the plug-in's block: the check reads none of it
    const auto honest = privateBlock (false);
    // The only size accepted is the private block's own length. The cases that are one short, one
    // long, or that also count the block or padding are all refused.
    const auto honestSize = (uint64_t) honest.size();
    // The size field is always eight bytes, so a state built with size 0 is exactly as long as any
    // state with this block and private block. total is that length, and the cases use it as the
    // whole state.
    const auto total = (uint64_t) withTrailer (block, honest, 0).size();

    struct Case
    {
        const char* what;
        std::string state;
        bool reaches;
    };
    // Only four cases pass: the two trailers as written, a state with no marker at its end, and
    // one too short to hold a trailer. Every altered size, padding or private block is refused.
    const Case cases[] = {
        { "as written", withTrailer (block, honest, honestSize), true },
        { "as written, bypassed", withTrailer (block, privateBlock (true), honestSize), true },
        { "no trailer: the plug-in's reader takes it whole", block, true },
        { "too short for the wrapper to look for a trailer", std::string (7, 'x') + "JUCEPrivateData", true },
        { "size 2^32 - 4096", withTrailer (block, honest, (1ull << 32) - 4096), false },
        { "size 2^31", withTrailer (block, honest, 1ull << 31), false },
        { "size 2^63 - 65536", withTrailer (block, honest, (1ull << 63) - 65536), false },
        { "size 2^64 - 1", withTrailer (block, honest, ~0ull), false },
        { "the block's size + 100", withTrailer (block, honest, total + 100), false },
        { "the whole block", withTrailer (block, honest, total), false },
        { "one past the block", withTrailer (block, honest, total + 1), false },
        { "no room for the zero bytes", withTrailer (block, honest, honestSize + block.size() + 1), false },
        { "the zero bytes and nothing before them", withTrailer (block, honest, honestSize + block.size()), false },
        { "nothing of the plug-in's before the trailer", withTrailer ("", honest, honestSize), false },
        { "a size one short", withTrailer (block, honest, honestSize - 1), false },
        { "a size one long", withTrailer (block, honest, honestSize + 1), false },
        { "an empty private block", withTrailer (block, "", 0), false },
        { "the bytes before the private block not zero", withTrailer (block, honest, honestSize, "\0\0\0\0\0\0\0\x01"s), false },
        { "another tree", withTrailer (block, privateBlock (false).replace (18, 6, "Bypasz"), honestSize), false },
        { "a child more", withTrailer (block, honest.substr (0, honest.size() - 1) + "\x01", honestSize), false },
        { "a nested depth of trees", withTrailer (block, std::string (honest.size(), '\x7f'), honestSize), false },
    };

    // Each case is checked on its own, and its label names the case when it fails.
    for (const auto& c : cases)
        EXPECT_EQ (mayReach (c.state), c.reaches) << c.what;
}

} // namespace morvelle
