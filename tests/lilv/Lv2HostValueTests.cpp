// What an LV2 host may hand the plug-in beyond the everyday, through the built bundle:
// block lengths of any size and number type, blocks longer than it announced, parameter
// values that are no finite number, a store that fails, ports left unconnected. The
// plug-in refuses what it cannot use and otherwise renders, notifies and saves what an
// instance given only ordinary values does.
#include "LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace morvelle
{

namespace
{
    using Number = LilvHost::Number;
    using Type = Number::Type;
    using Port = LilvHost::Instance::Port;

    const std::string pluginUri = MORVELLE_LV2_URI;
    constexpr double sampleRate = 48000;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    std::string parameterUri (const std::string& id) { return pluginUri + ":" + id; }

    using Settings = std::vector<std::pair<std::string, float>>;

    // Noise stays off: each instance seeds its noise afresh, so no two would agree with it on.
    const Settings coloured { { "channel", 17 }, { "type", 2 },   { "drive", 6 },   { "oversample", 2 },
                              { "output", -3 },  { "mix", 70 },   { "noise", 0 } };

    void send (LilvHost::Instance& instance, const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            instance.setParameter (parameterUri (id), value);
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // Two sines, different per side.
    Stereo testSignal (size_t frames)
    {
        Stereo audio { std::vector<float> (frames), std::vector<float> (frames) };
        for (size_t i = 0; i < frames; ++i)
        {
            audio.left[i] = 0.5f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / sampleRate);
            audio.right[i] = 0.4f * (float) std::sin (2.0 * M_PI * 3300.0 * (double) i / sampleRate);
        }
        return audio;
    }

    // `frames` frames of `input` from `start` through `instance` as one block.
    Stereo runBlock (LilvHost::Instance& instance, const Stereo& input, size_t start, size_t frames)
    {
        Stereo out { std::vector<float> (frames), std::vector<float> (frames) };
        const float* inputs[] = { input.left.data() + start, input.right.data() + start };
        float* outputs[] = { out.left.data(), out.right.data() };
        instance.run (inputs, outputs, (int) frames);
        return out;
    }

    // The same frames in blocks of at most `blockSize`, joined.
    Stereo runInBlocks (LilvHost::Instance& instance, const Stereo& input, size_t start, size_t frames, size_t blockSize)
    {
        Stereo out;
        for (size_t done = 0; done < frames; done += blockSize)
        {
            const auto block = runBlock (instance, input, start + done, std::min (blockSize, frames - done));
            out.left.insert (out.left.end(), block.left.begin(), block.left.end());
            out.right.insert (out.right.end(), block.right.begin(), block.right.end());
        }
        return out;
    }

    // The first frame where two renders differ, or -1.
    long firstDifference (const Stereo& a, const Stereo& b)
    {
        if (a.left.size() != b.left.size())
            return 0;
        for (size_t i = 0; i < a.left.size(); ++i)
            if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
                return (long) i;
        return -1;
    }

    bool allFinite (const Stereo& audio)
    {
        for (const auto* channel : { &audio.left, &audio.right })
            for (const auto sample : *channel)
                if (! std::isfinite (sample))
                    return false;
        return true;
    }

    // What a save stores, by key.
    using Stored = std::map<uint32_t, std::string>;

    LV2_State_Status storeInto (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
    {
        (*static_cast<Stored*> (handle))[key] = std::string (static_cast<const char*> (value), size);
        return LV2_STATE_SUCCESS;
    }

    std::string savedStateString (LilvHost::Instance& instance, LilvHost::UridMap& urids)
    {
        Stored stored;
        EXPECT_EQ (instance.save (storeInto, &stored), LV2_STATE_SUCCESS);
        return stored[urids.map ((pluginUri + ":StateString").c_str())];
    }

    // The framework's base-64 text decoded: the size, '.', then six bits a character,
    // least significant first.
    std::string decodedState (const std::string& text)
    {
        static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        const auto dot = text.find ('.');
        if (dot == std::string::npos)
            return {};
        std::string bytes (std::stoul (text.substr (0, dot)), '\0');
        size_t bit = 0;
        for (auto c = text.begin() + (long) dot + 1; c != text.end() && *c != '\0'; ++c)
            for (size_t i = 0; i < 6 && bit < bytes.size() * 8; ++i, ++bit)
                if (((alphabet.find (*c) >> i) & 1) != 0)
                    bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
        return bytes;
    }

    class HostValues : public ::testing::Test
    {
    protected:
        LilvHost::World world { MORVELLE_LV2_BUNDLE_FOLDER };
        const LilvPlugin* plugin = world.plugin (pluginUri);
        LilvHost::UridMap urids;
    };
}

//==============================================================================
struct AnnouncedLength
{
    const char* name;
    Number maxBlockLength;
};

class BlockLength : public HostValues, public ::testing::WithParamInterface<AnnouncedLength>
{
};

// A maximum block length of 0 or less, in any type a host may give it, is no length to
// prepare for: the instance is refused.
using RefusedBlockLength = BlockLength;
TEST_P (RefusedBlockLength, InstantiateReturnsNull)
{
    LilvHost::Instance instance (world, plugin, urids, sampleRate, GetParam().maxBlockLength);
    EXPECT_EQ (instance.get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Lv2HostValues,
    RefusedBlockLength,
    ::testing::Values (AnnouncedLength { "Int0", { Type::Int, 0 } },
                       AnnouncedLength { "IntMinus1", { Type::Int, -1 } },
                       AnnouncedLength { "IntMinimum", { Type::Int, (double) INT32_MIN } },
                       AnnouncedLength { "Long0", { Type::Long, 0 } },
                       AnnouncedLength { "LongMinus1", { Type::Long, -1 } },
                       AnnouncedLength { "Float0", { Type::Float, 0 } },
                       AnnouncedLength { "FloatMinus1", { Type::Float, -1 } },
                       AnnouncedLength { "FloatHalf", { Type::Float, 0.5 } },
                       AnnouncedLength { "FloatNaN", { Type::Float, nan } },
                       AnnouncedLength { "Double0", { Type::Double, 0 } },
                       AnnouncedLength { "DoubleMinus1", { Type::Double, -1 } },
                       AnnouncedLength { "DoubleNaN", { Type::Double, nan } },
                       AnnouncedLength { "DoubleMinusInf", { Type::Double, -inf } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A maximum above the bound is prepared as the bound: the instance renders ordinary
// blocks as one prepared for them does.
using LongBlockLength = BlockLength;
TEST_P (LongBlockLength, RendersAsAnInstancePreparedForItsBlocks)
{
    constexpr size_t blockSize = 512, numBlocks = 6;
    const auto input = testSignal (blockSize * numBlocks);

    LilvHost::Instance announced (world, plugin, urids, sampleRate, GetParam().maxBlockLength);
    LilvHost::Instance ordinary (world, plugin, urids, sampleRate, (int) blockSize);
    ASSERT_NE (announced.get(), nullptr);
    ASSERT_NE (ordinary.get(), nullptr);
    send (announced, coloured);
    send (ordinary, coloured);

    for (size_t block = 0; block < numBlocks; ++block)
        ASSERT_EQ (firstDifference (runBlock (announced, input, block * blockSize, blockSize),
                                    runBlock (ordinary, input, block * blockSize, blockSize)),
                   -1)
            << "block " << block;
}

INSTANTIATE_TEST_SUITE_P (
    Lv2HostValues,
    LongBlockLength,
    ::testing::Values (AnnouncedLength { "IntMaximum", { Type::Int, (double) INT32_MAX } },
                       AnnouncedLength { "LongPast32Bits", { Type::Long, 4294967296.0 + 512 } },
                       AnnouncedLength { "Double1e12", { Type::Double, 1e12 } },
                       AnnouncedLength { "FloatInf", { Type::Float, inf } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// A block longer than the instance was prepared for sounds as the same frames in
// prepared blocks would, with the host's events read once, at its start.
TEST_F (HostValues, ALongBlockRendersAsItsPiecesInPreparedBlocks)
{
    struct Case
    {
        const char* what;
        int prepared;
        size_t blockSize;
    };
    const Case cases[] = {
        { "three times the prepared length", 512, 1536 },
        { "a part piece at the end", 512, 1300 },
        { "64 pieces", 64, 4096 },
    };

    for (const auto& [what, prepared, blockSize] : cases)
    {
        SCOPED_TRACE (what);
        constexpr size_t numBlocks = 3;
        const auto input = testSignal (blockSize * numBlocks);

        LilvHost::Instance longBlocks (world, plugin, urids, sampleRate, prepared);
        LilvHost::Instance pieces (world, plugin, urids, sampleRate, prepared);
        ASSERT_NE (longBlocks.get(), nullptr);
        ASSERT_NE (pieces.get(), nullptr);

        for (size_t block = 0; block < numBlocks; ++block)
        {
            const auto settings = block == 0 ? coloured : Settings { { "mix", 40.0f + (float) block }, { "drive", 9 } };
            send (longBlocks, settings);
            send (pieces, settings);
            const auto start = block * blockSize;
            ASSERT_EQ (firstDifference (runBlock (longBlocks, input, start, blockSize),
                                        runInBlocks (pieces, input, start, blockSize, (size_t) prepared)),
                       -1)
                << "block " << block;
        }
    }
}

// JUCE rewrites the notify port on every run: after a long block the host still finds
// what the block announced (here, every value of a restored state), and nothing past the
// capacity it gave the port.
TEST_F (HostValues, ALongBlockKeepsItsAnnouncementsWithinTheNotifyPort)
{
    constexpr int prepared = 512;
    const auto input = testSignal (3 * prepared);

    LilvHost::Instance configured (world, plugin, urids, sampleRate, prepared);
    ASSERT_NE (configured.get(), nullptr);
    send (configured, coloured);
    runBlock (configured, input, 0, prepared);
    auto* state = configured.saveState();
    ASSERT_NE (state, nullptr);

    // What an ordinary block announces after the restore.
    LilvHost::Instance ordinary (world, plugin, urids, sampleRate, prepared);
    ASSERT_NE (ordinary.get(), nullptr);
    ordinary.restoreState (state);
    runBlock (ordinary, input, 0, prepared);
    const auto expected = ordinary.lastAnnouncements();
    ASSERT_EQ (expected.size(), coloured.size() - 1) << "every value but the noise's, which is its default";

    for (const uint32_t capacity : { 65536u, 256u })
    {
        SCOPED_TRACE ("a notify port of " + std::to_string (capacity) + " bytes");
        LilvHost::Instance instance (world, plugin, urids, sampleRate, prepared);
        ASSERT_NE (instance.get(), nullptr);
        instance.setNotifyCapacity (capacity);
        instance.restoreState (state);
        runBlock (instance, input, 0, 3 * prepared);

        EXPECT_FALSE (instance.wroteBeyondNotifyCapacity());
        const auto& announced = instance.lastAnnouncements();
        ASSERT_FALSE (announced.empty());
        ASSERT_LE (announced.size(), expected.size());
        if (capacity >= 65536u)
        {
            EXPECT_EQ (announced.size(), expected.size());
        }
        for (size_t i = 0; i < announced.size(); ++i)
        {
            EXPECT_EQ (announced[i].uri, expected[i].uri);
            EXPECT_EQ (announced[i].value, expected[i].value) << announced[i].uri;
            EXPECT_EQ (announced[i].frame, expected[i].frame) << announced[i].uri;
        }
    }
    lilv_state_free (state);
}

//==============================================================================
// A patch:Set whose value is no finite float changes nothing: the instance renders and
// saves exactly what one that never saw it does, among ordinary changes in the same block.
struct UnusableValue
{
    const char* name;
    Number value;
};

class UnusableParameterValue : public HostValues, public ::testing::WithParamInterface<UnusableValue>
{
};

TEST_P (UnusableParameterValue, ChangesNothing)
{
    constexpr size_t blockSize = 256, numBlocks = 4;
    const auto input = testSignal (blockSize * numBlocks);

    for (const auto* id : { "mix", "noise", "drive", "output", "channel", "type", "oversample" })
    {
        SCOPED_TRACE (id);
        LilvHost::Instance sent (world, plugin, urids, sampleRate, (int) blockSize);
        LilvHost::Instance spared (world, plugin, urids, sampleRate, (int) blockSize);
        ASSERT_NE (sent.get(), nullptr);
        ASSERT_NE (spared.get(), nullptr);
        send (sent, coloured);
        send (spared, coloured);

        for (size_t block = 0; block < numBlocks; ++block)
        {
            if (block == 1)
                for (auto* instance : { &sent, &spared })
                {
                    instance->setParameter (parameterUri ("mix"), 60.0f);
                    if (instance == &sent)
                        instance->setParameter (parameterUri (id), GetParam().value);
                    instance->setParameter (parameterUri ("drive"), 7.0f);
                }

            const auto out = runBlock (sent, input, block * blockSize, blockSize);
            ASSERT_TRUE (allFinite (out)) << "block " << block;
            ASSERT_EQ (firstDifference (out, runBlock (spared, input, block * blockSize, blockSize)), -1)
                << "block " << block;
        }

        const auto saved = savedStateString (sent, urids);
        EXPECT_EQ (saved, savedStateString (spared, urids));
        EXPECT_EQ (decodedState (saved).find ("nan"), std::string::npos) << decodedState (saved);
    }
}

INSTANTIATE_TEST_SUITE_P (Lv2HostValues,
                          UnusableParameterValue,
                          ::testing::Values (UnusableValue { "FloatNaN", { Type::Float, nan } },
                                             UnusableValue { "FloatInf", { Type::Float, inf } },
                                             UnusableValue { "FloatMinusInf", { Type::Float, -inf } },
                                             UnusableValue { "DoubleNaN", { Type::Double, nan } },
                                             UnusableValue { "DoubleInf", { Type::Double, inf } },
                                             UnusableValue { "DoublePastFloat", { Type::Double, 1e39 } },
                                             UnusableValue { "DoubleMinus1e300", { Type::Double, -1e300 } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The audio path is the entry point's own: a host that disables the instance through
// its enabled port still hears the input unchanged, and enabled again, the effect.
TEST_F (HostValues, ADisabledInstancePassesItsInputThrough)
{
    constexpr size_t blockSize = 512;
    const auto input = testSignal (3 * blockSize);

    LilvHost::Instance instance (world, plugin, urids, sampleRate, (int) blockSize);
    ASSERT_NE (instance.get(), nullptr);
    send (instance, coloured);

    instance.setEnabled (0.0f);
    const auto bypassed = runBlock (instance, input, 0, 3 * blockSize);
    EXPECT_EQ (bypassed.left, input.left);
    EXPECT_EQ (bypassed.right, input.right);

    instance.setEnabled (1.0f);
    const auto processed = runBlock (instance, input, 0, blockSize);
    EXPECT_NE (processed.left, std::vector<float> (input.left.begin(), input.left.begin() + blockSize));
}

//==============================================================================
// A host whose store fails hears of it from save, whatever the failure.
TEST_F (HostValues, SaveAnswersTheStoresFailure)
{
    LilvHost::Instance instance (world, plugin, urids, sampleRate, 512);
    ASSERT_NE (instance.get(), nullptr);
    send (instance, coloured);
    runBlock (instance, testSignal (512), 0, 512);

    for (const auto status : { LV2_STATE_SUCCESS, LV2_STATE_ERR_UNKNOWN, LV2_STATE_ERR_NO_SPACE, LV2_STATE_ERR_BAD_TYPE })
    {
        SCOPED_TRACE ("the store answers " + std::to_string ((int) status));
        auto answer = status;
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void*, size_t, uint32_t, uint32_t)
        { return *static_cast<const LV2_State_Status*> (handle); };
        EXPECT_EQ (instance.save (store, &answer), status);
    }
}

//==============================================================================
// While a port the plug-in needs is unconnected, a run returns with its connected audio
// outputs silent: no crash, no stale audio.
struct UnconnectedPort
{
    const char* name;
    Port port;
    size_t index;
};

class UnconnectedPorts : public HostValues, public ::testing::WithParamInterface<UnconnectedPort>
{
};

TEST_P (UnconnectedPorts, RunOutputsSilence)
{
    constexpr int prepared = 512;
    const auto input = testSignal (3 * prepared);

    LilvHost::Instance instance (world, plugin, urids, sampleRate, prepared);
    ASSERT_NE (instance.get(), nullptr);
    instance.disconnect (GetParam().port, GetParam().index);
    send (instance, coloured);

    for (const size_t frames : { (size_t) prepared, (size_t) 3 * prepared })
    {
        Stereo out { std::vector<float> (frames, 0.5f), std::vector<float> (frames, 0.5f) };
        const float* inputs[] = { input.left.data(), input.right.data() };
        float* outputs[] = { out.left.data(), out.right.data() };
        instance.run (inputs, outputs, (int) frames);

        const bool leftConnected = ! (GetParam().port == Port::audioOutput && GetParam().index == 0);
        const bool rightConnected = ! (GetParam().port == Port::audioOutput && GetParam().index == 1);
        if (leftConnected)
        {
            EXPECT_EQ (out.left, std::vector<float> (frames, 0.0f)) << frames << " frames";
        }
        if (rightConnected)
        {
            EXPECT_EQ (out.right, std::vector<float> (frames, 0.0f)) << frames << " frames";
        }
        EXPECT_TRUE (instance.lastAnnouncements().empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Lv2HostValues,
                          UnconnectedPorts,
                          ::testing::Values (UnconnectedPort { "AudioIn1", Port::audioInput, 0 },
                                             UnconnectedPort { "AudioIn2", Port::audioInput, 1 },
                                             UnconnectedPort { "AudioOut1", Port::audioOutput, 0 },
                                             UnconnectedPort { "AudioOut2", Port::audioOutput, 1 },
                                             UnconnectedPort { "AtomIn", Port::atomInput, 0 },
                                             UnconnectedPort { "AtomOut", Port::atomOutput, 0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace morvelle
