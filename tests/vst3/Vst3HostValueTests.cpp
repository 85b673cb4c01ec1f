// Values a host hands in that no host should, as hosts and their modulators, scripts and
// generic editors do hand them: NaN and infinities for parameters and in their texts, block
// lengths of nothing or of everything. Each takes the plug-in nowhere it would not go anyway.
#include "InChild.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace morvelle
{

using namespace Vst3Host;

namespace
{
    const std::array<const char*, 7> titles { "Channel", "Drive", "Type", "Noise", "Output", "Oversample", "Mix" };

    // Where two renders first part, or nothing when they agree bit for bit.
    std::string firstDifference (const Channels& actual, const Channels& expected)
    {
        if (actual.size() != expected.size() || actual.empty())
            return "a render failed";
        for (std::size_t c = 0; c < actual.size(); ++c)
            for (std::size_t n = 0; n < actual[c].size(); ++n)
                if (std::memcmp (&actual[c][n], &expected[c][n], sizeof (float)) != 0)
                    return "channel " + std::to_string (c) + " differs from frame " + std::to_string (n) + ": "
                           + std::to_string (actual[c][n]) + " instead of " + std::to_string (expected[c][n]);
        return {};
    }

    std::u16string utf16 (const char* ascii) { return { ascii, ascii + std::strlen (ascii) }; }

    // Sets every parameter through the controller to a value of its own, as a user who has
    // turned every knob has: a value a bad one must not disturb. The noise stays at 0: each
    // instance seeds its own, so two renders with noise never agree.
    void turnEveryKnob (Parts& parts)
    {
        const std::array<double, 7> values { 0.3, 0.37, 0.5, 0.0, 0.63, 0.5, 0.44 };
        for (std::size_t i = 0; i < titles.size(); ++i)
            parts.controller->setParamNormalized (parts.parameter (titles[i]), values[i]);
    }
} // namespace

TEST (Vst3HostValues, NanThroughTheControllerOrItsTextsNeverTakesHold)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        // What the host does to one parameter; returns what the plug-in answered, or an empty
        // string when it answered as it should.
        std::function<std::string (Parts&, Vst::ParamID)> send;
        bool numbersOnly = false; // for the parameters whose texts are numbers
    };
    const auto refused = [] (double value)
    {
        return [value] (Parts& parts, Vst::ParamID id) -> std::string
        {
            const auto result = parts.controller->setParamNormalized (id, value);
            return result == kInvalidArgument ? "" : "setParamNormalized answered " + std::to_string (result);
        };
    };
    // A host's generic editor: the typed text to a value, and that value back to the plug-in.
    const auto typed = [] (const char* text)
    {
        return [text] (Parts& parts, Vst::ParamID id) -> std::string
        {
            const auto before = parts.controller->getParamNormalized (id);
            auto chars = utf16 (text);
            Vst::ParamValue value = -1.0;
            const auto result = parts.controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (chars.data()), value);
            if (result != kResultOk)
                return "getParamValueByString answered " + std::to_string (result);
            // The parameter's current value, to its own (float) precision.
            if ((float) value != (float) before)
                return "the text reads as " + std::to_string (value) + " instead of the current " + std::to_string (before);
            parts.controller->setParamNormalized (id, value);
            return {};
        };
    };
    const Case cases[] = {
        { "setParamNormalized (NaN)", refused (nan) },
        { "setParamNormalized (-NaN)", refused (-nan) },
        { "the text \"nan\"", typed ("nan"), true },
        { "the text \"-nan\"", typed ("-nan"), true },
        { "the text \"NaN\"", typed ("NaN"), true },
        { "the text \"inf\"", typed ("inf"), true },
        { "the text \"-Infinity\"", typed ("-Infinity"), true },
        { "the text \"1e39\" (beyond a float)", typed ("1e39"), true },
    };

    // Against an instance that never saw the value: the same values, the same sound, the same
    // saved bytes, and nothing that is not a number anywhere.
    const auto run = [&] (const Case& c) -> std::string
    {
        Instance touched, untouched;
        turnEveryKnob (touched);
        turnEveryKnob (untouched);

        for (const auto* title : titles)
        {
            // A name's text that matches no name reads as the first name, whatever it says.
            if (c.numbersOnly && (title == std::string ("Channel") || title == std::string ("Type") || title == std::string ("Oversample")))
                continue;
            if (const auto problem = c.send (touched, touched.parameter (title)); ! problem.empty())
                return std::string (title) + ": " + problem;
        }

        for (const auto* title : titles)
        {
            const auto value = touched.controller->getParamNormalized (touched.parameter (title));
            const auto expected = untouched.controller->getParamNormalized (untouched.parameter (title));
            if (! std::isfinite (value) || (float) value != (float) expected)
                return std::string (title) + " reads " + std::to_string (value) + " instead of " + std::to_string (expected);
        }

        const auto saved = saveState (*touched.component);
        if (saved != saveState (*untouched.component))
            return "the saved state differs from the untouched instance's";
        if (std::string (saved.begin(), saved.end()).find ("nan") != std::string::npos)
            return "the saved state holds \"nan\"";

        if (! touched.start() || ! untouched.start())
            return "did not start";
        const auto signal = testSignal (2, 4096);
        const auto output = render (*touched.processor, signal, 512);
        if (! allFinite (output))
            return "the output is not finite";
        return firstDifference (output, render (*untouched.processor, signal, 512));
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << c.name;
}

TEST (Vst3HostValues, SetupRefusesNoBlockAndPreparesHugeOnesForTheLongestItTakes)
{
    constexpr int32 bound = 16384; // the longest block the plug-in prepares for
    struct Case
    {
        int32 maxSamplesPerBlock;
        tresult expected;
    };
    const Case cases[] = {
        { 0, kInvalidArgument },         { -5, kInvalidArgument },     { std::numeric_limits<int32>::min(), kInvalidArgument },
        { bound + 1, kResultOk },        { 1 << 24, kResultOk },       { std::numeric_limits<int32>::max(), kResultOk },
    };

    const auto run = [&] (const Case& c) -> std::string
    {
        Instance instance;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, c.maxSamplesPerBlock, 48000.0 };
        if (const auto result = instance.processor->setupProcessing (setup); result != c.expected)
            return "setupProcessing answered " + std::to_string (result);

        // Refused, it stays ready for a proper set-up; taken, a block longer than the bound goes
        // through in pieces of the bound, as one set up for the bound takes it in such blocks.
        Instance legal;
        const auto setUpFor = c.expected == kResultOk ? c.maxSamplesPerBlock : 512;
        if (! instance.start (48000.0, setUpFor) || ! legal.start (48000.0, c.expected == kResultOk ? bound : 512))
            return "did not start";
        const auto signal = testSignal (2, 2 * bound + 1000);
        Channels output (2, std::vector<float> (signal[0].size()));
        auto input = signal;
        ProcessCall whole (input, output, 0, (int) signal[0].size());
        if (const auto result = whole.run (*instance.processor); result != kResultOk)
            return "a long block answered " + std::to_string (result);
        return firstDifference (output, render (*legal.processor, signal, c.expected == kResultOk ? bound : 512));
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << "maxSamplesPerBlock " << c.maxSamplesPerBlock;
}

} // namespace morvelle
