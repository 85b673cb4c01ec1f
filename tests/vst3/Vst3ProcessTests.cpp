// The audio side as hosts drive it: bus arrangements, every rate and block size, the calls hosts
// get wrong, blocks longer than set up, and parameter changes from process() and from another thread.
#include "InChild.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace morvelle
{

using namespace Vst3Host;
namespace Speakers = Vst::SpeakerArr;

namespace
{
    // Where two renders first part, or nothing when they agree bit for bit.
    std::string firstDifference (const Channels& actual, const Channels& expected)
    {
        // Only the channel counts are compared before the loops. The inner loop walks the length
        // of each actual channel and indexes the expected channel at the same place, so each
        // expected channel must be at least as long as its actual counterpart.
        if (actual.size() != expected.size())
            return "the renders have different numbers of channels or one failed";
        for (std::size_t c = 0; c < actual.size(); ++c)
            for (std::size_t n = 0; n < actual[c].size(); ++n)
                if (std::memcmp (&actual[c][n], &expected[c][n], sizeof (float)) != 0)
                    return "channel " + std::to_string (c) + " differs from frame " + std::to_string (n) + ": " +
                           std::to_string (actual[c][n]) + " instead of " + std::to_string (expected[c][n]);
        // An empty string means agreement, which is why every caller compares the result with ""
        // and gets the first difference printed when it fails.
        return {};
    }

    Vst::SpeakerArrangement arrangementOf (Vst::IComponent& component, Vst::BusDirection direction)
    {
        // Starting at 0 means a getBusArrangement call that fails and writes nothing leaves a
        // value that matches neither kMono nor kStereo, so the callers' checks fail rather than
        // reading an indeterminate value; the call's own result is not looked at.
        Vst::SpeakerArrangement arrangement = 0;
        // Only bus 0 of the given direction is asked, through the IAudioProcessor interface
        // queried from the component.
        FUnknownPtr<Vst::IAudioProcessor> (&component)->getBusArrangement (direction, 0, arrangement);
        return arrangement;
    }

    // The value is finite and exactly representable as a float, so the exact comparisons against
    // it and the finiteness checks both treat a buffer the plug-in never wrote as unwritten and
    // harmless.
    constexpr float untouched = 1234.5f; // what a host puts in its output buffers before a call
} // namespace

// One main stereo audio bus each way, no event buses, 32-bit samples only, no latency and no tail.
TEST (Vst3Buses, DescribeOneStereoBusEachWayAndNoEvents)
{
    Instance instance;
    auto& component = *instance.component;

    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    // Both directions are walked with the title each bus must carry; name is a plain string
    // compared against the title built from the UTF-16 bus name.
    for (const auto& [direction, name] : { std::pair { Vst::kInput, "Input" }, std::pair { Vst::kOutput, "Output" } })
    {
        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        std::string title;
        // Narrowing each UTF-16 unit to char is enough only for ASCII titles such as these; the
        // loop ends at info.name's terminating zero.
        for (auto* c = info.name; *c != 0; ++c)
            title += (char) *c;
        EXPECT_EQ (title, name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Only the kDefaultActive bit is tested, so other flags may be set alongside it.
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
        EXPECT_EQ (arrangementOf (component, direction), Speakers::kStereo);
    }

    EXPECT_EQ (instance.processor->canProcessSampleSize (Vst::kSample32), kResultOk);
    // Any answer other than kResultOk counts as refusing 64-bit samples.
    EXPECT_NE (instance.processor->canProcessSampleSize (Vst::kSample64), kResultOk);
    EXPECT_EQ (instance.processor->getLatencySamples(), 0u);
    EXPECT_EQ (instance.processor->getTailSamples(), Vst::kNoTail);
}

// Each row asks for a layout on a new instance and checks what it reports and how it then sounds.
TEST (Vst3Buses, AcceptMatchingMonoOrStereoAndAnswerTheRestWithALayoutThatWorks)
{
    struct Case
    {
        const char* name;
        std::vector<Vst::SpeakerArrangement> inputs, outputs;
        bool accepted;
    };
    // Only the same mono or stereo layout on both sides is taken; mismatched sides, surround, an
    // empty layout and an extra input bus must all be refused.
    const Case cases[] = {
        { "stereo", { Speakers::kStereo }, { Speakers::kStereo }, true },
        { "mono", { Speakers::kMono }, { Speakers::kMono }, true },
        { "mono in, stereo out", { Speakers::kMono }, { Speakers::kStereo }, false },
        { "stereo in, mono out", { Speakers::kStereo }, { Speakers::kMono }, false },
        { "5.1", { Speakers::k51 }, { Speakers::k51 }, false },
        { "no speakers", { Speakers::kEmpty }, { Speakers::kEmpty }, false },
        { "a second input bus", { Speakers::kStereo, Speakers::kStereo }, { Speakers::kStereo }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance for each row means a layout left by an earlier request can never leak
        // into the next row.
        Instance instance;
        // The vectors are copied because setBusArrangements takes non-const pointers.
        auto inputs = c.inputs;
        auto outputs = c.outputs;
        const auto result = instance.processor->setBusArrangements (inputs.data(), (int32) inputs.size(),
                                                                    outputs.data(), (int32) outputs.size());
        // Only success against failure is checked; which refusal code comes back is left open.
        EXPECT_EQ (result == kResultOk, c.accepted);

        // What it reports afterwards is what it took, or a layout of its own that it then accepts.
        const auto input = arrangementOf (*instance.component, Vst::kInput);
        const auto output = arrangementOf (*instance.component, Vst::kOutput);
        // For a refused row the layout is whatever the plug-in chose for itself, so the checks
        // below demand only a matching mono or stereo pair.
        if (c.accepted)
        {
            EXPECT_EQ (input, c.inputs[0]);
            EXPECT_EQ (output, c.outputs[0]);
        }
        EXPECT_EQ (input, output);
        EXPECT_TRUE (input == Speakers::kMono || input == Speakers::kStereo) << input;
        Vst::BusInfo info {};
        instance.component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, info);
        // The bus's channel count must follow its arrangement: 2 for kStereo, 1 for kMono.
        EXPECT_EQ (info.channelCount, Speakers::getChannelCount (output));

        // And it processes in that layout as an instance that was never asked for another.
        ASSERT_TRUE (instance.start (48000.0, 512, output));
        Instance fresh;
        ASSERT_TRUE (fresh.start (48000.0, 512, output));
        const auto signal = testSignal (Speakers::getChannelCount (output), 4096);
        // 4096 frames in blocks of 512 gives eight process calls on each instance, each compared
        // bit for bit.
        EXPECT_EQ (firstDifference (render (*instance.processor, signal, 512), render (*fresh.processor, signal, 512)),
                   "");
    }
}

// Feeding mono the left input must give the left output of stereo, so in stereo the left output
// cannot depend on the right input.
TEST (Vst3Buses, ProcessMonoAsTheLeftSideOfStereo)
{
    Instance mono, stereo;
    ASSERT_TRUE (mono.start (48000.0, 512, Speakers::kMono));
    ASSERT_TRUE (stereo.start (48000.0, 512, Speakers::kStereo));

    const auto pair = testSignal (2, 4096);
    // The braces build a one-channel Channels from the left channel alone.
    const auto left = render (*mono.processor, { pair[0] }, 512);
    const auto both = render (*stereo.processor, pair, 512);
    ASSERT_EQ (both.size(), 2u);
    EXPECT_EQ (firstDifference (left, { both[0] }), "");
}

TEST (Vst3Setup, ProcessesAtEveryRateAndBlockSizeAsAFreshInstanceDoes)
{
    // One instance set up again and again, as a host changing its rate and buffer does.
    Instance reused;
    // Seven rates times six block sizes makes 42 set-ups on the same reused instance.
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const auto blockSize : { 1, 7, 64, 512, 4096, 8192 })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (blockSize));
            // The very first stop comes before any start, so stopping an instance that never
            // started must be harmless.
            reused.stop();
            ASSERT_TRUE (reused.start (rate, blockSize));
            Instance fresh;
            ASSERT_TRUE (fresh.start (rate, blockSize));

            // At least 1024 frames and at least two blocks: a block size of 1 gives 1024 one-frame
            // calls, while 8192 gives 16384 frames in two calls.
            const auto input = testSignal (2, std::max (2 * blockSize, 1024));
            const auto output = render (*reused.processor, input, blockSize);
            ASSERT_FALSE (output.empty());
            EXPECT_TRUE (allFinite (output));
            // A factor of ten either way catches silence or a blow-up at odd rates without fixing
            // any particular gain.
            EXPECT_GT (rms (output), 0.1 * rms (input));
            EXPECT_LT (rms (output), 10.0 * rms (input));
            // Matching a fresh instance bit for bit means setting up again leaves nothing of
            // earlier rates, block sizes or audio in the result.
            EXPECT_EQ (firstDifference (output, render (*fresh.processor, input, blockSize)), "");
        }
}

TEST (Vst3Process, SurvivesTheCallsHostsGetWrong)
{
    // The stage shows how far the instance gets through its life before the bent call arrives.
    enum class Stage
    {
        initialised,
        setUpNotActive,
        deactivated,
        started
    };
    // What the call must answer and leave in every output sample; nothing where anything goes,
    // as long as it does not crash and what it writes is finite.
    struct Outcome
    {
        std::optional<tresult> result;
        std::optional<float> everySample;
    };
    // nothing means ok with the buffers left untouched. silent means ok with every sample zero.
    // refused means kInvalidArgument with nothing written. harmless fixes neither answer nor
    // samples, so for those rows only finiteness and the silence flags are checked.
    const Outcome nothing { kResultOk, untouched }, silent { kResultOk, 0.0f }, refused { kInvalidArgument, untouched },
        harmless {};
    struct Case
    {
        const char* name;
        Stage stage;
        // bend turns the well-formed call into the malformed one and may rewrite the input it
        // carries.
        std::function<void (ProcessCall&, Channels& input)> bend;
        Outcome outcome;
    };
    // Rows whose shape is consistent, such as no input bus with a null array, need only be
    // harmless. Rows whose counts or pointers disagree with the buffers behind them must be
    // refused outright.
    const Case cases[] = {
        { "no frames", Stage::started, [] (ProcessCall& call, Channels&) { call.data.numSamples = 0; }, nothing },
        { "no input bus", Stage::started,
          [] (ProcessCall& call, Channels&) { call.data.numInputs = 0, call.data.inputs = nullptr; }, harmless },
        { "null input channel array", Stage::started,
          [] (ProcessCall& call, Channels&) { call.inputBus.channelBuffers32 = nullptr; }, harmless },
        { "null output channel array", Stage::started,
          [] (ProcessCall& call, Channels&) { call.outputBus.channelBuffers32 = nullptr; }, harmless },
        { "one null input channel", Stage::started,
          [] (ProcessCall& call, Channels&) { call.inputPointers[1] = nullptr; }, harmless },
        { "one null output channel", Stage::started,
          [] (ProcessCall& call, Channels&) { call.outputPointers[1] = nullptr; }, harmless },
        { "silence, flagged silent", Stage::started,
          [] (ProcessCall& call, Channels& input)
          {
              for (auto& channel : input)
                  std::fill (channel.begin(), channel.end(), 0.0f);
              // 0b11 sets the bits for channels 0 and 1, flagging both stereo inputs silent.
              call.inputBus.silenceFlags = 0b11;
          },
          silent },
        { "sound, flagged silent", Stage::started,
          [] (ProcessCall& call, Channels&) { call.inputBus.silenceFlags = 0b11; }, harmless },
        { "a negative frame count", Stage::started, [] (ProcessCall& call, Channels&) { call.data.numSamples = -1; },
          refused },
        { "the most negative frame count", Stage::started,
          [] (ProcessCall& call, Channels&) { call.data.numSamples = std::numeric_limits<int32>::min(); }, refused },
        // Shapes the wrapper would map outside the host's arrays: refused, with nothing written.
        { "an input bus count with no bus array", Stage::started,
          [] (ProcessCall& call, Channels&) { call.data.inputs = nullptr; }, refused },
        { "an output bus count with no bus array", Stage::started,
          [] (ProcessCall& call, Channels&) { call.data.outputs = nullptr; }, refused },
        { "a negative input bus count", Stage::started, [] (ProcessCall& call, Channels&) { call.data.numInputs = -1; },
          refused },
        { "more output buses than any plug-in has", Stage::started,
          [] (ProcessCall& call, Channels&) { call.data.numOutputs = 1 << 20; }, refused },
        { "a negative output channel count", Stage::started,
          [] (ProcessCall& call, Channels&) { call.outputBus.numChannels = -1; }, refused },
        { "a negative input channel count", Stage::started,
          [] (ProcessCall& call, Channels&) { call.inputBus.numChannels = std::numeric_limits<int32>::min(); }, refused },
        { "far more output channels than given", Stage::started,
          [] (ProcessCall& call, Channels&) { call.outputBus.numChannels = 1 << 20; }, refused },
        { "before setupProcessing", Stage::initialised, [] (ProcessCall&, Channels&) {}, harmless },
        { "set up, before setActive", Stage::setUpNotActive, [] (ProcessCall&, Channels&) {}, harmless },
        { "after setActive (false)", Stage::deactivated, [] (ProcessCall&, Channels&) {}, harmless },
    };

    // Returns an empty string on success or the first thing that went wrong, so each row needs
    // only one check that names the case.
    const auto run = [&] (const Case& c) -> std::string
    {
        Instance instance;
        // The fields are mode, sample size, maximum block of 512 and rate of 48 kHz. Only the
        // setUpNotActive stage uses this struct; the other stages go through start with the same
        // numbers.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        if (c.stage == Stage::setUpNotActive)
            instance.processor->setupProcessing (setup);
        if (c.stage == Stage::started || c.stage == Stage::deactivated)
            if (! instance.start (48000.0, 512))
                return "did not start";
        // The deactivated stage first runs a full start and then stops, so the call meets an
        // instance that was active once.
        if (c.stage == Stage::deactivated)
            instance.stop();

        auto input = testSignal (2, 512);
        // Prefilling with the sentinel lets the checks tell an unwritten buffer from one the call
        // wrote.
        Channels output (2, std::vector<float> (512, untouched));
        ProcessCall call (input, output, 0, 512);
        c.bend (call, input);
        const auto result = call.run (*instance.processor);

        const auto allAre = [&] (float value)
        {
            return std::all_of (
                output.begin(), output.end(),
                [&] (const auto& channel)
                { return std::all_of (channel.begin(), channel.end(), [&] (float x) { return x == value; }); });
        };
        // Finiteness is checked first and for every row; an untouched buffer passes because the
        // sentinel is finite.
        if (! allFinite (output))
            return "wrote samples that are not finite";
        // The answer is compared only for rows that fix one.
        if (c.outcome.result && result != *c.outcome.result)
            return "answered " + std::to_string (result);
        if (c.outcome.everySample && ! allAre (*c.outcome.everySample))
            return "wrote other than " + std::to_string (*c.outcome.everySample) + " into the buffers";
        // If either output channel is flagged silent, every output sample must be zero, including
        // those on the unflagged channel.
        if ((call.outputBus.silenceFlags & 0b11) != 0 && ! allAre (0.0f))
            return "flagged output silent that is not";

        // Whatever it made of that call, a proper block after it goes through.
        if (c.stage == Stage::started)
        {
            const auto next = render (*instance.processor, testSignal (2, 512, 2), 512);
            // A floor of 0.01 on the RMS fails a processor that a bad call left stuck producing
            // silence.
            if (next.empty() || ! allFinite (next) || rms (next) < 0.01)
                return "the next proper block did not come through";
        }
        return {};
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << c.name;
}

TEST (Vst3Parameters, ArriveThroughACallWithNoAudio)
{
    // How hosts hand over changes while stopped: no frames, no buses, only the changes.
    const auto run = []() -> std::string
    {
        Instance instance;
        if (! instance.start (48000.0, 512))
            return "did not start";
        const auto changes = owned (new ParameterChanges);
        // The change sits at offset 0 with a normalised value of 0.5.
        changes->add (instance.parameter ("Drive"), 0, 0.5);

        // Zero-initialised data means no frames, no buses and null buffer pointers; only the mode,
        // the sample size and the changes are set.
        Vst::ProcessData flush {};
        flush.processMode = Vst::kRealtime;
        flush.symbolicSampleSize = Vst::kSample32;
        flush.inputParameterChanges = changes;
        if (const auto result = instance.processor->process (flush); result != kResultOk)
            return "answered " + std::to_string (result);
        const auto drive = savedValue (saveState (*instance.component), "drive");
        // A normalised 0.5 on Drive is saved as 6.0, matching Drive's plain range of 0 to 12 used
        // elsewhere. value_or(-1) prints a missing value as -1.
        return drive == 6.0 ? "" : "drive is saved as " + std::to_string (drive.value_or (-1));
    };

    EXPECT_IN_CHILD (run());
}

TEST (Vst3Process, CutsBlocksLongerThanSetUpIntoSetUpPieces)
{
    struct Case
    {
        int maxBlockSize, frames;
        bool withChanges;
    };
    // 65 frames at 64 is one full block plus one frame. 64 * 5 + 13 = 333 is five blocks plus 13
    // frames. A maximum of 1 gives 100 one-frame pieces. 8195 at 512 is sixteen blocks plus 3
    // frames.
    const Case cases[] = {
        { 64, 65, false }, { 64, 64 * 5 + 13, false }, { 64, 64 * 5 + 13, true }, { 1, 100, true }, { 512, 8195, true },
    };

    // The same input through a second instance, in legal blocks of the set-up size, is the answer.
    // Changes start the parameters' ramps, which step once a block: pieces of any other size show.
    const auto run = [] (const Case& c) -> std::string
    {
        // oversized takes the whole input in one call, while legal is rendered in blocks of the
        // set-up size to give the answer.
        Instance oversized, legal;
        if (! oversized.start (48000.0, c.maxBlockSize) || ! legal.start (48000.0, c.maxBlockSize))
            return "did not start";

        const auto changes = owned (new ParameterChanges);
        if (c.withChanges)
        {
            // The same changes object feeds both instances, so IDs looked up on oversized are used
            // on legal too.
            changes->add (oversized.parameter ("Drive"), 0, 0.8);
            changes->add (oversized.parameter ("Mix"), 0, 0.5);
        }

        auto input = testSignal (2, c.frames);
        Channels output (2, std::vector<float> ((std::size_t) c.frames, untouched));
        ProcessCall call (input, output, 0, c.frames);
        call.data.inputParameterChanges = changes;
        if (const auto result = call.run (*oversized.processor); result != kResultOk)
            return "answered " + std::to_string (result);

        // The changes go into legal's render as well, so both instances ramp from the same
        // starting point.
        return firstDifference (output, render (*legal.processor, input, c.maxBlockSize, changes));
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << c.frames << " frames set up for " << c.maxBlockSize
                                  << (c.withChanges ? ", with parameter changes" : "");
}

TEST (Vst3Parameters, TakeChangesAtAnyOffsetAndKeepValuesInRange)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Point
    {
        int32 offset;
        double value;
    };
    struct Case
    {
        const char* name;
        const char* parameter; // its title, and its ID in the saved block in lower case
        std::vector<Point> points;
        std::optional<double> expected; // the plain value saved afterwards; nothing: any value in range
    };
    // Drive's saved value is the normalised value times 12, for example 0.25 gives 3.0; values
    // beyond 0 or 1 clamp, so 1.5 gives 12 and -0.5 gives 0. Offsets outside the 512-frame block
    // and NaN values need only leave every parameter in range.
    const Case cases[] = {
        { "at the block's start", "Drive", { { 0, 0.25 } }, 3.0 },
        { "inside the block", "Drive", { { 100, 0.25 } }, 3.0 },
        { "at its last frame", "Drive", { { 511, 0.25 } }, 3.0 },
        { "several points: the last holds", "Drive", { { 0, 0.9 }, { 200, 0.1 }, { 400, 0.25 } }, 3.0 },
        { "just past the block", "Drive", { { 512, 0.25 } }, {} },
        { "far past the block", "Drive", { { 1 << 30, 0.25 } }, {} },
        { "before the block", "Drive", { { -1, 0.25 } }, {} },
        { "above one", "Drive", { { 0, 1.5 } }, 12.0 },
        { "below zero", "Drive", { { 0, -0.5 } }, 0.0 },
        { "infinite", "Drive", { { 0, inf } }, 12.0 },
        { "minus infinite", "Output", { { 0, -inf } }, -36.0 },
        { "a choice above one", "Channel", { { 0, 7.0 } }, 35.0 },
        { "NaN on Channel", "Channel", { { 0, nan } }, {} },
        { "NaN on Drive", "Drive", { { 0, nan } }, {} },
        { "NaN on Type", "Type", { { 0, nan } }, {} },
        { "NaN on Noise", "Noise", { { 0, nan } }, {} },
        { "NaN on Output", "Output", { { 0, nan } }, {} },
        { "NaN on Oversample", "Oversample", { { 0, nan } }, {} },
        { "NaN on Mix", "Mix", { { 0, nan } }, {} },
    };

    struct Range
    {
        const char* title;
        double low, high;
    };
    // Every parameter's saved value is checked against its range after each row, not just the one
    // the row touched.
    const Range ranges[] = { { "Channel", 0, 35 }, { "Drive", 0, 12 },     { "Type", 0, 4 }, { "Noise", 0, 100 },
                             { "Output", -36, 0 }, { "Oversample", 0, 4 }, { "Mix", 0, 100 } };

    const auto run = [&] (const Case& c) -> std::string
    {
        Instance instance;
        if (! instance.start (48000.0, 512))
            return "did not start";

        const auto changes = owned (new ParameterChanges);
        // All of a row's points are added in order under the same parameter.
        for (const auto& point : c.points)
            changes->add (instance.parameter (c.parameter), point.offset, point.value);

        // The block with the changes and one after it, as a host plays on.
        const auto output = render (*instance.processor, testSignal (2, 1024), 512, changes);
        if (output.empty() || ! allFinite (output))
            return output.empty() ? "process did not answer kResultOk" : "the output is not finite";

        const auto saved = saveState (*instance.component);
        for (const auto& range : ranges)
        {
            std::string id = range.title;
            // Only the first letter is lowered: "Oversample" becomes "oversample".
            id[0] = (char) std::tolower (id[0]);
            const auto value = savedValue (saved, id);
            // The negated form fails NaN as well, since every comparison with NaN is false.
            if (! value || ! (*value >= range.low && *value <= range.high))
                return id + " is saved as " + (value ? std::to_string (*value) : "nothing");
        }
        std::string id = c.parameter;
        id[0] = (char) std::tolower (id[0]);
        // Dereferencing is sound here because the loop above has already found a saved value for
        // every title in ranges, which includes every row's parameter.
        if (c.expected && std::abs (*savedValue (saved, id) - *c.expected) > 1.0e-6)
            return id + " is saved as " + std::to_string (*savedValue (saved, id));
        return {};
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << c.name;
}

TEST (Vst3Parameters, TakeControllerChangesFromAnotherThreadWhileProcessing)
{
    const auto run = []() -> std::string
    {
        Instance instance;
        // Blocks of 64 frames let many process calls run while the other thread loops.
        if (! instance.start (48000.0, 64))
            return "did not start";
        const auto drive = instance.parameter ("Drive");

        // The host's user interface thread sets the controller while its audio thread plays.
        std::atomic<bool> done { false };
        std::thread ui (
            [&]
            {
                // The values cycle through 0, 1/96 and so on up to 1 every 97 steps; for example,
                // i = 48 gives 0.5.
                for (int i = 0; i < 5000; ++i)
                    instance.controller->setParamNormalized (drive, (i % 97) / 96.0);
                // Setting 0.5 last fixes the final value whatever order the two threads ran in.
                instance.controller->setParamNormalized (drive, 0.5);
                // done is atomic so the audio loop sees the store from the other thread.
                done = true;
            });

        const auto input = testSignal (2, 64);
        std::string problem;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! done && problem.empty())
        {
            const auto output = render (*instance.processor, input, 64);
            if (output.empty() || ! allFinite (output))
                problem = "a block came back without finite samples";
            if (std::chrono::steady_clock::now() > deadline)
                return "the controller's thread did not finish within 30 s"; // no join: the child exits
        }
        // Joining before the checks below means every setParamNormalized call has finished when
        // the final values are read.
        ui.join();
        if (! problem.empty())
            return problem;

        // The component is checked only after one more block, which follows the last controller
        // change.
        render (*instance.processor, input, 64);
        if (instance.controller->getParamNormalized (drive) != 0.5)
            return "the controller holds " + std::to_string (instance.controller->getParamNormalized (drive));
        // 0.5 normalised is 6.0 on Drive's 0 to 12 range.
        if (savedValue (saveState (*instance.component), "drive") != 6.0)
            return "the component saved drive " +
                   std::to_string (savedValue (saveState (*instance.component), "drive").value_or (-1));
        return {};
    };

    EXPECT_IN_CHILD (run());
}

} // namespace morvelle
