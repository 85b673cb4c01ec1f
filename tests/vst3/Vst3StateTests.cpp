// The component's state as hosts keep it: our block followed by the framework's trailer (eight zero
// bytes, a private block holding the bypass switch as a small tree, that block's size as a
// little-endian uint64, "JUCEPrivateData"), read from and written to the streams hosts really pass.
// A restore that is refused leaves the instance exactly as it was: the same saved bytes, the same sound.
#include "InChild.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace morvelle
{

using namespace Vst3Host;

namespace
{
    // append copies only the 15 characters, with no terminating zero.
    constexpr std::string_view magic = "JUCEPrivateData";

    void append (Bytes& bytes, std::string_view text) { bytes.insert (bytes.end(), text.begin(), text.end()); }
    void append (Bytes& bytes, const Bytes& more) { bytes.insert (bytes.end(), more.begin(), more.end()); }

    // The least significant byte comes first: 0x0102 over two bytes gives 02 then 01.
    void appendLittleEndian (Bytes& bytes, std::uint64_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((std::uint8_t) (value >> (8 * i)));
    }

    // A saved state taken apart: our own block by its length field, then the trailer's pieces.
    struct SavedState
    {
        // The three parts are our block, the eight bytes after it, and the private block up to the
        // size field.
        Bytes own, gap, privateBlock;

        static SavedState split (const Bytes& state)
        {
            // Bytes 4 to 7 hold the length little-endian after the four-byte tag. Adding 9 covers
            // the eight header bytes plus the one byte after the counted ones, the zero the first
            // state test expects at own's end; a field of 100 gives 109 bytes. The state must hold
            // at least eight bytes.
            const auto ownSize = 9 + (std::size_t) (state[4] | state[5] << 8 | state[6] << 16 | state[7] << 24);
            // The private block ends where the eight-byte size field and the magic begin.
            const auto privateEnd = state.size() - magic.size() - 8;
            // The slices assume a state long enough for all three; the first state test asserts a
            // minimum size before splitting.
            return { Bytes (state.begin(), state.begin() + (long) ownSize),
                     Bytes (state.begin() + (long) ownSize, state.begin() + (long) ownSize + 8),
                     Bytes (state.begin() + (long) ownSize + 8, state.begin() + (long) privateEnd) };
        }

        // Put together again, declaring the private block's true size unless told another.
        Bytes join (std::optional<std::uint64_t> declaredSize = {}) const
        {
            // The order mirrors split, so splitting a well-formed state and joining it again gives
            // the same bytes.
            auto bytes = own;
            append (bytes, gap);
            append (bytes, privateBlock);
            // Only the size field changes with declaredSize; the private block itself stays as it
            // was, which is how the refusal cases build lying trailers.
            appendLittleEndian (bytes, declaredSize.value_or (privateBlock.size()), 8);
            append (bytes, magic);
            return bytes;
        }
    };

    // Trees as the framework writes them: the type, the properties with their values, the children.
    Bytes text (std::string_view s)
    {
        Bytes bytes;
        append (bytes, s);
        // Names and types end with a zero byte.
        bytes.push_back (0);
        return bytes;
    }

    Bytes count (std::uint32_t n)
    {
        // The first byte counts the bytes that follow, which hold n little-endian with no leading
        // zeros: 0 gives {0}, 5 gives {1, 5}, and 0x7fffffff gives {4, ff, ff, ff, 7f}.
        Bytes bytes { 0 };
        for (; n > 0; n >>= 8)
            ++bytes[0], bytes.push_back ((std::uint8_t) n);
        return bytes;
    }

    // A value: its length, a marker for its type, its bytes.
    Bytes boolean (bool b)
    {
        auto bytes = count (1);
        // The length is 1 because the marker alone carries the value: 2 for true, 3 for false.
        bytes.push_back (b ? 2 : 3);
        return bytes;
    }

    Bytes integer (std::uint32_t i)
    {
        // Five bytes: the marker 1, then the four little-endian bytes of the number.
        auto bytes = count (5);
        bytes.push_back (1);
        appendLittleEndian (bytes, i, 4);
        return bytes;
    }

    // The default children argument, count(0), is the single zero byte of a tree with no children.
    Bytes tree (std::string_view type, std::vector<std::pair<std::string_view, Bytes>> properties,
                const Bytes& children = count (0))
    {
        auto bytes = text (type);
        append (bytes, count ((std::uint32_t) properties.size()));
        for (const auto& [name, value] : properties)
            append (bytes, text (name)), append (bytes, value);
        append (bytes, children);
        return bytes;
    }

    // The tree's type is the magic string itself, with Bypass as its only property.
    Bytes bypassTree (bool on) { return tree (magic, { { "Bypass", boolean (on) } }); }

    // The state of an instance after a block that set these parameters (by title) and its bypass switch.
    Bytes stateWith (std::vector<std::pair<const char*, double>> settings)
    {
        Instance instance;
        instance.start();
        const auto changes = owned (new ParameterChanges);
        for (const auto& [title, value] : settings)
            changes->add (instance.parameter (title), 0, value);
        // One 64-frame block applies the settings at offset 0; Bypass is set through a parameter
        // titled "Bypass" like the others.
        render (*instance.processor, testSignal (2, 64), 64, changes);
        return saveState (*instance.component);
    }

    // Where the instance starts from in every case, and what a case would load into it.
    const std::vector<std::pair<const char*, double>> startingSettings = { { "Drive", 0.25 },
                                                                           { "Type", 0.25 },
                                                                           { "Mix", 0.7 } };
    // Bypass at 1.0 is what makes this state's trailer carry true, while the starting state
    // carries false.
    const std::vector<std::pair<const char*, double>> otherSettings = {
        { "Drive", 1.0 }, { "Type", 0.75 }, { "Mix", 0.3 }, { "Channel", 0.5 }, { "Bypass", 1.0 }
    };

    std::string describe (const Bytes& actual, const Bytes& expected)
    {
        if (actual == expected)
            return {};
        // mismatch stops at the first differing byte or at the end of the shorter range: 10 bytes
        // saved against a 12-byte state they begin gives byte 10.
        const auto at =
            std::mismatch (actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin();
        return "it saves " + std::to_string (actual.size()) + " bytes, differing from byte " + std::to_string (at) +
               " of the " + std::to_string (expected.size()) + " expected";
    }
} // namespace

TEST (Vst3State, SavesOurBlockAndTheBypassTreeAndRestoresThemByteForByte)
{
    const auto starting = stateWith (startingSettings);
    const auto other = stateWith (otherSettings);

    // The trailer is exactly as described above, with the bypass switch as it was set.
    for (const auto& [state, bypass] : { std::pair { starting, false }, std::pair { other, true } })
    {
        // The minimum is 9 + 8 + 8 + 15 = 40 bytes, enough for split's slices to stay inside the
        // state.
        ASSERT_GT (state.size(), 9u + 8 + 8 + magic.size());
        EXPECT_EQ (std::string (state.begin(), state.begin() + 4), "VC2!");
        const auto parts = SavedState::split (state);
        EXPECT_EQ (parts.own.back(), 0);
        EXPECT_EQ (parts.gap, Bytes (8, 0));
        EXPECT_EQ (parts.privateBlock, bypassTree (bypass));
        // The round trip shows that the saved size field equals the private block's true size.
        EXPECT_EQ (parts.join(), state);
    }

    Instance instance;
    ASSERT_EQ (loadState (*instance.component, other), kResultOk);
    EXPECT_EQ (describe (saveState (*instance.component), other), "");
    // Drive at 1.0 normalised is saved as 12.0.
    EXPECT_EQ (savedValue (other, "drive"), 12.0);
}

TEST (Vst3State, RefusesLyingTrailersAndKeepsItsStateAndSound)
{
    const auto starting = stateWith (startingSettings);
    const auto other = stateWith (otherSettings);
    const auto parts = SavedState::split (other);
    const auto total = parts.join().size();
    const auto privateSize = parts.privateBlock.size();

    const auto withPrivate = [&] (Bytes privateBlock)
    {
        auto bent = parts;
        bent.privateBlock = std::move (privateBlock);
        return bent.join();
    };
    const auto withGap = [&] (Bytes gap)
    {
        auto bent = parts;
        bent.gap = std::move (gap);
        return bent.join();
    };
    // Each step is a tree named "x" with no properties and one child, the next tree, so the 200000
    // steps and the final leaf nest about 200001 trees deep.
    Bytes deepChain = count (1);
    for (int i = 0; i < 200000; ++i)
        append (deepChain, text ("x")), append (deepChain, count (0)), append (deepChain, count (1));
    append (deepChain, tree ("x", {}));

    struct Case
    {
        const char* name;
        Bytes state;
        bool loads; // the rows that must load, beside the lying ones
    };
    // Of the declared sizes only the true private size is valid, so every other size is refused,
    // including those just off by one or taking in the gap or our block.
    const Case cases[] = {
        { "as saved", other, true },
        { "our block alone, no trailer", parts.own, true },
        { "size 2^32 - 4096", parts.join (0x100000000ull - 4096), false },
        { "size 2^31", parts.join (0x80000000ull), false },
        { "size 2^63 - 65536", parts.join (0x8000000000000000ull - 65536), false },
        { "size 2^64 - 1", parts.join (~0ull), false },
        { "size of the whole block + 100", parts.join (total + 100), false },
        { "size of the whole block", parts.join (total), false },
        { "size one past the whole block", parts.join (total + 1), false },
        { "size one too large", parts.join (privateSize + 1), false },
        { "size one too small", parts.join (privateSize - 1), false },
        { "size zero", parts.join (0), false },
        { "size taking in the eight bytes", parts.join (privateSize + 8), false },
        { "size taking in our block too", parts.join (privateSize + 8 + parts.own.size()), false },
        { "the trailer alone", Bytes (other.begin() + (long) parts.own.size(), other.end()), false },
        { "a non-zero first byte before the private block", withGap ({ 1, 0, 0, 0, 0, 0, 0, 0 }), false },
        { "a non-zero last byte before the private block", withGap ({ 0, 0, 0, 0, 0, 0, 0, 0xff }), false },
        { "an empty private block", withPrivate ({}), false },
        { "a private block cut short", withPrivate (Bytes (parts.privateBlock.begin(), parts.privateBlock.end() - 1)),
          false },
        { "a tree of another type", withPrivate (tree ("JUCEPrivateDatA", { { "Bypass", boolean (true) } })), false },
        { "Bypass under another name", withPrivate (tree (magic, { { "bypass", boolean (true) } })), false },
        { "Bypass as a number", withPrivate (tree (magic, { { "Bypass", integer (1) } })), false },
        { "another property beside Bypass",
          withPrivate (tree (magic, { { "Bypass", boolean (true) }, { "Latency", boolean (true) } })), false },
        { "a child tree",
          withPrivate (tree (magic, { { "Bypass", boolean (true) } },
                             []
                             {
                                 auto children = count (1);
                                 append (children, tree ("Child", {}));
                                 return children;
                             }())),
          false },
        { "trees nested deeper than any stack", withPrivate (tree (magic, { { "Bypass", boolean (true) } }, deepChain)),
          false },
        { "two billion children claimed",
          withPrivate (tree (magic, { { "Bypass", boolean (true) } }, count (0x7fffffff))), false },
    };

    const auto run = [&] (const Case& c) -> std::string
    {
        // The case's instance and a twin that never sees the case: both start alike and play a block.
        Instance subject, twin;
        // Both instances take the starting state, start, and play 2048 frames in four blocks
        // before the row touches the subject.
        for (auto* instance : { &subject, &twin })
            if (loadState (*instance->component, starting) != kResultOk || ! instance->start() ||
                render (*instance->processor, testSignal (2, 2048), 512).empty())
                return "did not start";

        // Snapshots taken before and after the load show whether a refused load changed anything.
        const auto before = saveState (*subject.component);
        const auto result = loadState (*subject.component, c.state);
        const auto after = saveState (*subject.component);

        if (c.loads)
        {
            if (result != kResultOk)
                return "refused it (" + std::to_string (result) + ")";
            // Our block alone leaves the bypass switch as it was.
            auto expected = c.state;
            // A state of exactly our block's length is the block-alone row; it must leave the
            // bypass tree from before, which is false for the starting settings.
            if (c.state.size() == parts.own.size())
                expected = SavedState { parts.own, parts.gap, SavedState::split (before).privateBlock }.join();
            return describe (after, expected);
        }

        // Refusal must come as kResultFalse specifically; any other failure code fails the row.
        if (result != kResultFalse)
            return "answered " + std::to_string (result) + " rather than kResultFalse";
        if (const auto changed = describe (after, before); ! changed.empty())
            return "its state changed: " + changed;
        const auto input = testSignal (2, 4096, 3);
        // The twin heard the same history, so any remnant of a refused load shows up as a
        // difference in sound.
        if (render (*subject.processor, input, 512) != render (*twin.processor, input, 512))
            return "it sounds different from its twin";
        return {};
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << c.name;
}

TEST (Vst3State, ReadsAnyHostStreamWholeAndRefusesAnEmptyOne)
{
    const auto starting = stateWith (startingSettings);
    const auto other = stateWith (otherSettings);
    const auto size = (int64) other.size();

    // int32's maximum stands for no limit on the bytes per read or write.
    constexpr auto all = std::numeric_limits<int32>::max();
    struct Case
    {
        const char* name;
        int32 bytesPerRead;
        bool sizeable;
        std::optional<int64> claimedSize;
    };
    const Case cases[] = {
        { "one byte per read", 1, true, {} },
        { "seven bytes per read", 7, true, {} },
        { "no size to ask", all, false, {} },
        { "no size, three bytes per read", 3, false, {} },
        { "a size twice too large", all, true, 2 * size },
        { "a size half too small", all, true, size / 2 },
        { "a size of one", all, true, 1 },
        { "a size of zero", all, true, 0 },
        { "a negative size", all, true, -1 },
        { "a size of 99 MB", all, true, 99 << 20 },
        { "a size of a terabyte", all, true, 1ll << 40 },
        { "a size of one too many, seven bytes per read", 7, true, size + 1 },
    };

    const auto run = [&] (const StreamBehaviour& stream, const Bytes& state) -> std::string
    {
        Instance instance;
        if (loadState (*instance.component, starting) != kResultOk)
            return "did not take its starting state";
        const auto result = loadState (*instance.component, state, stream);
        // Only an empty stream is refused, and it must leave the starting state in place.
        const auto expected = state.empty() ? starting : state;
        if (result != (state.empty() ? kResultFalse : kResultOk))
            return "answered " + std::to_string (result);
        return describe (saveState (*instance.component), expected);
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run ({ c.bytesPerRead, all, c.sizeable, c.claimedSize }, other)) << c.name;

    EXPECT_IN_CHILD (run ({}, {})) << "an empty stream";
    EXPECT_IN_CHILD (run ({ all, all, false, {} }, {})) << "an empty stream with no size";

    Instance instance;
    // A null stream is answered with kInvalidArgument.
    EXPECT_EQ (instance.component->setState (nullptr), kInvalidArgument);
}

TEST (Vst3State, WritesItsWholeStateIntoStreamsThatTakeAFewBytesAtATime)
{
    Instance instance;
    ASSERT_EQ (loadState (*instance.component, stateWith (otherSettings)), kResultOk);
    const auto whole = saveState (*instance.component);

    for (const auto bytesPerWrite : { 1, 3, 16, 1000 })
    {
        // Starting from kResultFalse means a saveState that never sets the result fails the check.
        tresult result = kResultFalse;
        StreamBehaviour shortWrites;
        shortWrites.bytesPerWrite = bytesPerWrite;
        const auto written = saveState (*instance.component, shortWrites, &result);
        EXPECT_EQ (result, kResultOk) << bytesPerWrite << " bytes per write";
        EXPECT_EQ (describe (written, whole), "") << bytesPerWrite << " bytes per write";
    }
    EXPECT_EQ (instance.component->getState (nullptr), kInvalidArgument);
}

TEST (Vst3State, KeepsItsStateThroughThousandsOfRandomBlocks)
{
    const auto starting = stateWith (startingSettings);
    const auto ownBlock = SavedState::split (stateWith (otherSettings)).own;

    // A third random bytes; a third random bytes and a random trailer; a third our own valid block
    // and a random trailer. Only the first may reach our reader; none may change the instance.
    const auto run = [&]() -> std::string
    {
        Instance instance;
        if (loadState (*instance.component, starting) != kResultOk)
            return "did not take its starting state";

        // A fixed seed makes the 3000 blocks the same on every run, so a failing block number can
        // be reproduced.
        std::mt19937 random (20261214);
        const auto byte = [&] { return (std::uint8_t) (random() & 0xff); };
        for (int i = 0; i < 3000; ++i)
        {
            // Kinds 0, 1 and 2 are random bytes, random bytes with a trailer, and our valid block
            // with a trailer.
            const auto kind = i % 3;
            // Random blocks are 0 to 299 bytes long.
            Bytes state = kind == 2 ? ownBlock : Bytes (random() % 300);
            if (kind != 2)
                std::generate (state.begin(), state.end(), byte);

            if (kind > 0)
            {
                for (int k = 0; k < 8; ++k)
                    state.push_back (random() % 4 == 0 ? byte() : 0);
                const auto privateSize = random() % 40;
                for (std::size_t k = 0; k < privateSize; ++k)
                    state.push_back (byte());
                // The three candidate sizes are the true private size, a random 64-bit number, and
                // a size within about 32 of the bytes built so far.
                const std::uint64_t sizes[] = { privateSize, ((std::uint64_t) random() << 32) | random(),
                                                state.size() + random() % 64 - 32 };
                appendLittleEndian (state, sizes[random() % 3], 8);
                append (state, magic);
            }

            const auto result = loadState (*instance.component, state);
            // A block with any trailer must be refused; random blocks without one are not checked
            // for their answer, but the check below still requires that they change nothing.
            if (kind > 0 && result != kResultFalse)
                return "block " + std::to_string (i) + ": answered " + std::to_string (result);
            // After every block the saved state must still equal the starting state byte for byte.
            if (const auto changed = describe (saveState (*instance.component), starting); ! changed.empty())
                return "block " + std::to_string (i) + " changed its state: " + changed;
        }
        return {};
    };

    EXPECT_IN_CHILD (run());
}

} // namespace morvelle
