// What LV2 hosts see: the built LV2 bundle found by the lilv tools and loaded by a
// host on lilv's C API, checked against the VST3 build through morvelle-render.
#include "LilvHost.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelle
{

namespace
{
    namespace fs = std::filesystem;

    // Passed both as LV2_PATH to the command-line tools and as the search path of every World
    // below, so the tools and the in-process host look at the same single bundle folder.
    const std::string bundleFolder = MORVELLE_LV2_BUNDLE_FOLDER; // holds "Morvelle Analog Console.lv2"
    const std::string pluginUri = MORVELLE_LV2_URI;

    // A parameter's URI is the plug-in URI, a colon, then the id; writableParameters, setParameter
    // and announcedValues are all keyed by it, so it must match the URIs the plug-in's description
    // uses.
    std::string parameterUri (const std::string& id) { return pluginUri + ":" + id; }

    // Makes any text one shell word: it is wrapped in single quotes, and each single quote inside
    // is written as '\'' (close the quote, add an escaped quote, reopen). For example it's becomes
    // 'it'\''s'.
    std::string shellQuoted (const std::string& text)
    {
        std::string quoted = "'";
        for (const auto c : text)
            quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
        return quoted + "'";
    }

    struct CommandRun
    {
        int exitCode = -1;
        std::string output;
    };

    // Runs a shell command with LV2_PATH set to the build's LV2 folder only, so that an
    // installed copy in ~/.lv2 is not what gets tested.
    CommandRun runCommand (const std::string& command)
    {
        // A VAR=value prefix sets LV2_PATH for this one command only. The 2>&1 merges the tool's
        // error messages into the captured output, so a failing check can print them.
        const auto withPath = "LV2_PATH=" + shellQuoted (bundleFolder) + " " + command + " 2>&1";
        CommandRun run;
        // When popen fails, the result keeps exitCode -1 and empty output, which fails every
        // exit-code check.
        auto* pipe = popen (withPath.c_str(), "r");
        if (pipe == nullptr)
            return run;

        char chunk[4096];
        // Reads until fread returns 0 (end of stream or error). Only the n bytes read are
        // appended, since the chunk is not null-terminated.
        for (size_t n; (n = fread (chunk, 1, sizeof (chunk), pipe)) > 0;)
            run.output.append (chunk, n);

        const auto status = pclose (pipe);
        // pclose returns a wait status. A command ended by a signal has no exit code and is
        // reported as -1, so a crash never reads as success.
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return run;
    }

    //==============================================================================
    struct Audio
    {
        int sampleRate = 0;
        std::vector<float> left, right;
    };

    // Adds a non-fatal failure and returns an empty Audio (sample rate 0, no samples) when the
    // file cannot be opened or is not stereo; callers then see mismatched sizes.
    Audio readWav (const fs::path& path)
    {
        SF_INFO info {};
        auto* file = sf_open (path.c_str(), SFM_READ, &info);
        if (file == nullptr || info.channels != 2)
        {
            ADD_FAILURE() << "cannot read a stereo file from " << path;
            if (file != nullptr)
                sf_close (file);
            return {};
        }

        // sf_readf_float counts frames, not samples, so the buffer holds frames × 2 floats for the
        // two interleaved channels.
        std::vector<float> interleaved ((size_t) info.frames * 2);
        sf_readf_float (file, interleaved.data(), info.frames);
        sf_close (file);

        Audio audio { info.samplerate, {}, {} };
        // De-interleaves the buffer: even indexes are left samples, odd indexes are right samples.
        for (size_t i = 0; i < (size_t) info.frames; ++i)
        {
            audio.left.push_back (interleaved[2 * i]);
            audio.right.push_back (interleaved[2 * i + 1]);
        }
        return audio;
    }

    void writeWav (const fs::path& path, const Audio& audio)
    {
        SF_INFO info {};
        info.samplerate = audio.sampleRate;
        info.channels = 2;
        // Samples are stored as 32-bit floats, so what is written reads back exactly. That keeps
        // the 1.0e-6 comparisons meaningful, which a 16-bit file's rounding would swamp.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
        // ASSERT_NE in a void helper returns from writeWav only; the calling test goes on.
        ASSERT_NE (file, nullptr) << sf_strerror (nullptr);

        std::vector<float> interleaved;
        // Takes its length from the left channel, so the right channel must have at least as many
        // samples.
        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            interleaved.push_back (audio.left[i]);
            interleaved.push_back (audio.right[i]);
        }
        sf_writef_float (file, interleaved.data(), (sf_count_t) audio.left.size());
        sf_close (file);
    }

    // Music-like test input: two sines under a little noise, different per side.
    Audio testSignal (int sampleRate, double seconds)
    {
        Audio audio { sampleRate, {}, {} };
        // A fixed seed makes every call produce the same samples, so separate instances and
        // separate runs of the test get identical input.
        uint32_t seed = 12345;
        const auto noise = [&seed]
        {
            // Unsigned arithmetic wraps modulo 2^32, so the seed stays within 32 bits.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 give a value in [0, 1); subtracting 0.5 gives [-0.5,
            // 0.5). After the 0.05 scaling below, the noise stays within ±0.025.
            return (float) (seed >> 8) / 16777216.0f - 0.5f;
        };

        // The frame count is truncated: 1.5 s at 48000 Hz gives 72000 frames, and 0.05 s gives
        // 2400. The left peak stays below 0.5 + 0.025.
        const auto frames = (size_t) (seconds * sampleRate);
        for (size_t i = 0; i < frames; ++i)
        {
            const auto t = (double) i / sampleRate;
            audio.left.push_back ((float) (0.5 * std::sin (2.0 * M_PI * 220.0 * t)) + 0.05f * noise());
            audio.right.push_back ((float) (0.4 * std::sin (2.0 * M_PI * 3300.0 * t)) + 0.05f * noise());
        }
        return audio;
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Mismatched lengths return infinity, so any "at most" check against the result fails.
        if (a.size() != b.size())
            return INFINITY;
        float largest = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max (largest, std::abs (a[i] - b[i]));
        return largest;
    }

    using Settings = std::vector<std::pair<std::string, float>>;

    // The way a session's host renders a file: parameters sent before the first block,
    // then the file in blocks of `blockSize` frames.
    void renderThroughLv2 (const fs::path& input, const fs::path& output, const Settings& settings, int blockSize)
    {
        const auto in = readWav (input);
        // Each render gets its own World, URID map and instance, so no render shares plug-in state
        // with another.
        LilvHost::World world (bundleFolder);
        LilvHost::UridMap urids;
        LilvHost::Instance instance (world, world.plugin (pluginUri), urids, in.sampleRate, blockSize);
        ASSERT_NE (instance.get(), nullptr);

        // The values are only queued here. They reach the plug-in as patch:Set messages at the
        // start of the first run below.
        for (const auto& [id, value] : settings)
            instance.setParameter (parameterUri (id), value);

        // The outputs start as copies of the input only to get the right length. The blocks cover
        // every frame, so run overwrites them all.
        Audio out { in.sampleRate, in.left, in.right };
        for (size_t start = 0; start < in.left.size(); start += (size_t) blockSize)
        {
            // The last block may be shorter: 72000 frames in blocks of 512 are 140 full blocks
            // (71680 frames) and one of 320.
            const auto frames = (int) std::min ((size_t) blockSize, in.left.size() - start);
            const float* inputs[] = { in.left.data() + start, in.right.data() + start };
            float* outputs[] = { out.left.data() + start, out.right.data() + start };
            instance.run (inputs, outputs, frames);
        }
        // Checked after processing because the plug-in writes the latency port during run (the
        // host starts it at -1). Zero latency is what lets the output be compared sample for
        // sample with the VST3 render.
        EXPECT_EQ (instance.latency(), 0.0f) << "the latency port";
        writeWav (output, out);
    }

    // The same file through the VST3 build, rendered by morvelle-render.
    void renderThroughVst3 (const fs::path& input, const fs::path& output, const Settings& settings, int blockSize)
    {
        // A cross build's tool runs through the emulator (its words need no quoting).
        auto command = std::string (MORVELLE_RENDER_TOOL_EMULATOR) + " " + shellQuoted (MORVELLE_RENDER_TOOL);
        // The render tool gets the same block size as the LV2 host, so both builds process
        // identical block boundaries.
        command += " --plugin " + shellQuoted (MORVELLE_VST3_BUNDLE);
        command += " --block " + std::to_string (blockSize) + " --force";
        for (const auto& [id, value] : settings)
            command += " --set " + shellQuoted (id + "=" + std::to_string (value));
        // The input file and the output file are the last two arguments, in that order.
        for (const auto& file : { input, output })
            command.append (" ").append (shellQuoted (file));

        const auto run = runCommand (command);
        // On failure, prints the full command and the tool's merged output. The ASSERT returns
        // only from this helper.
        ASSERT_EQ (run.exitCode, 0) << command << "\n" << run.output;
    }

    class TemporaryFolder
    {
    public:
        TemporaryFolder()
        {
            // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so on success pattern
            // names the created folder; on failure path stays empty.
            auto pattern = (fs::temp_directory_path() / "morvelle-lv2-XXXXXX").string();
            path = mkdtemp (pattern.data()) != nullptr ? fs::path (pattern) : fs::path();
        }
        // Removes the folder and everything a test wrote into it when the test's scope ends,
        // including after an ASSERT returns early.
        ~TemporaryFolder() { fs::remove_all (path); }

        fs::path path;
    };

    struct Block
    {
        std::vector<float> left, right;
    };

    // Runs `frames` frames of the test signal from `start` through `instance`.
    Block runBlock (LilvHost::Instance& instance, const Audio& input, size_t start, int frames)
    {
        // The output buffers are fresh, while the input pointers are offset by start. The caller
        // must keep start + frames within the input's length. Returning the block lets tests
        // compare instances block by block.
        Block out { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
        const float* inputs[] = { input.left.data() + start, input.right.data() + start };
        float* outputs[] = { out.left.data(), out.right.data() };
        instance.run (inputs, outputs, frames);
        return out;
    }
}

//==============================================================================
TEST (Lv2Discovery, Lv2lsFindsExactlyThePlugin)
{
    // The output must be exactly one line, so the build's bundle must hold this plug-in and
    // nothing else.
    const auto run = runCommand ("lv2ls");
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output, pluginUri + "\n");
}

TEST (Lv2Discovery, Lv2infoShowsTheNameAndThePorts)
{
    const auto run = runCommand ("lv2info " + shellQuoted (pluginUri));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Each check is a regex search over lv2info's whole output. The " +" in the patterns accepts
    // any column padding after a label.
    const auto has = [&] (const std::string& pattern) { return std::regex_search (run.output, std::regex (pattern)); };
    EXPECT_TRUE (has ("\n\tName: +Morvelle Analog Console\n")) << run.output;
    EXPECT_TRUE (has ("\n\tAuthor: +Morvelle Audio\n"));
    EXPECT_TRUE (has ("\n\tAuthor Email: +mailto:support@morvelle.audio\n"));
    EXPECT_TRUE (has ("\n\tClass: +Plugin\n"));
    EXPECT_TRUE (has ("Extension Data: +http://lv2plug.in/ns/ext/state#interface"));

    struct Port
    {
        const char* symbol;
        const char* type;
        const char* direction;
    };
    const Port ports[] = {
        { "audio_in_1", "lv2core#AudioPort", "lv2core#InputPort" },
        { "audio_in_2", "lv2core#AudioPort", "lv2core#InputPort" },
        { "audio_out_1", "lv2core#AudioPort", "lv2core#OutputPort" },
        { "audio_out_2", "lv2core#AudioPort", "lv2core#OutputPort" },
        { "in", "atom#AtomPort", "lv2core#InputPort" },
        { "out", "atom#AtomPort", "lv2core#OutputPort" },
        { "latency", "lv2core#ControlPort", "lv2core#OutputPort" },
        { "freeWheeling", "lv2core#ControlPort", "lv2core#InputPort" },
        { "enabled", "lv2core#ControlPort", "lv2core#InputPort" },
    };

    for (size_t index = 0; index < std::size (ports); ++index)
    {
        // Each port's section starts at "\tPort N:\n" and runs to the next "\tPort ". For the last
        // port that search returns npos, and substr clamps the huge count to the end of the
        // output.
        const auto start = run.output.find ("\tPort " + std::to_string (index) + ":\n");
        ASSERT_NE (start, std::string::npos) << "port " << index;
        const auto block = run.output.substr (start, run.output.find ("\tPort ", start + 1) - start);
        const auto& port = ports[index];
        // The trailing "\n" anchors the symbol, so the port "in" does not also match a symbol that
        // merely starts with "in".
        EXPECT_TRUE (std::regex_search (block, std::regex (std::string ("Symbol: +") + port.symbol + "\n"))) << block;
        // The type and direction are matched as the tails of full URIs anywhere in the port's
        // section.
        EXPECT_NE (block.find (port.type), std::string::npos) << block;
        EXPECT_NE (block.find (port.direction), std::string::npos) << block;
    }
    // Ports 0 to 8 were found above; no tenth port may exist.
    EXPECT_EQ (run.output.find ("\tPort 9:"), std::string::npos);
}

TEST (Lv2Parameters, SevenParametersWithTheRangesDefaultsAndStepsOfTheVst3)
{
    LilvHost::World world (bundleFolder);
    const auto* plugin = world.plugin (pluginUri);
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
        int enumerated; // the number of values a listed parameter takes (its scale points); 0 when continuous
    };
    // channel takes values 0 to 35 with 36 scale points, one per channel pair; every other
    // parameter is continuous, with no scale points.
    const Expected expected[] = {
        { "channel", "Channel", 0, 35, 0, 36 }, { "drive", "Drive", 0, 12, 0, 0 },
        { "type", "Type", 0, 4, 0, 0 },         { "noise", "Noise", 0, 100, 0, 0 },
        { "output", "Output", -36, 0, 0, 0 },   { "oversample", "Oversample", 0, 4, 0, 0 },
        { "mix", "Mix", 0, 100, 100, 0 },
    };

    const auto parameters = LilvHost::writableParameters (world, plugin);
    ASSERT_EQ (parameters.size(), std::size (expected));

    for (const auto& e : expected)
    {
        // Looked up by full URI. The size check above, together with finding all seven here, means
        // there are no extra writable parameters.
        const auto found = parameters.find (parameterUri (e.id));
        ASSERT_NE (found, parameters.end()) << e.id;
        const auto& p = found->second;
        EXPECT_EQ (p.label, e.label);
        EXPECT_EQ (p.minimum, e.minimum) << e.id;
        EXPECT_EQ (p.maximum, e.maximum) << e.id;
        EXPECT_EQ (p.defaultValue, e.defaultValue) << e.id;
        // lv2:enumeration is a property of ports: a parameter's list is its scale points.
        EXPECT_FALSE (p.enumeration) << e.id;
        // The enumerated field is the expected scale-point count, 0 for the continuous parameters.
        EXPECT_EQ (p.scalePoints.size(), (size_t) e.enumerated) << e.id;
    }

    // The channel pairs as a list, each label at the value a host sends to choose it.
    const auto& channel = parameters.at (parameterUri ("channel"));
    for (size_t pair = 0; pair < channel.scalePoints.size(); ++pair)
    {
        // Pair k has value k and label "2k+1 | 2k+2": pair 0 is "1 | 2", pair 17 is "35 | 36", and
        // pair 9 is "19 | 20" plus the trailing space.
        const auto label = std::to_string (2 * pair + 1) + " | " + std::to_string (2 * pair + 2);
        EXPECT_EQ (channel.scalePoints[pair].value, (float) pair);
        // (the pair "19 | 20" is named with a trailing space by the plug-in itself)
        EXPECT_EQ (channel.scalePoints[pair].label, pair == 9 ? label + " " : label);
    }
}

//==============================================================================
class Lv2Render : public ::testing::TestWithParam<std::pair<const char*, Settings>>
{
};

TEST_P (Lv2Render, FileRenderedThroughLilvEqualsTheVst3Render)
{
    const auto& settings = GetParam().second;
    TemporaryFolder folder;
    const auto input = folder.path / "input.wav";
    // 1.5 s at 48 kHz is 72000 frames. Both builds read this same file.
    writeWav (input, testSignal (48000, 1.5));

    renderThroughLv2 (input, folder.path / "lv2.wav", settings, 512);
    renderThroughVst3 (input, folder.path / "vst3.wav", settings, 512);

    const auto lv2 = readWav (folder.path / "lv2.wav");
    const auto vst3 = readWav (folder.path / "vst3.wav");
    const auto dry = readWav (input);

    // The LV2 render must keep the input's length; the VST3 render's length is checked by
    // largestDifference, which returns infinity on a mismatch.
    ASSERT_EQ (lv2.left.size(), dry.left.size());
    // 1.0e-6 allows only floating-point noise between the two builds' outputs.
    EXPECT_LE (largestDifference (lv2.left, vst3.left), 1.0e-6f);
    EXPECT_LE (largestDifference (lv2.right, vst3.right), 1.0e-6f);
    // The wet output must differ from the dry input by more than 1.0e-3, so a pass-through in both
    // builds cannot satisfy the equality checks alone.
    EXPECT_GT (largestDifference (lv2.left, dry.left), 1.0e-3f) << "the plug-in left the sound as it was";
}

// Each pair's first member becomes the test name, so it may hold only letters, digits and
// underscores. Channel 17 is the eighteenth pair ("35 | 36"), 35 the thirty-sixth, and 4 the
// fifth.
INSTANTIATE_TEST_SUITE_P (
    Settings,
    Lv2Render,
    ::testing::Values (
        std::pair { "defaults", Settings {} },
        std::pair { "pair18_typeA_drive9_output6down",
                    Settings { { "channel", 17 }, { "type", 2 }, { "drive", 9 }, { "output", -6 } } },
        std::pair { "pair36_typeT_8x_mix30", Settings { { "channel", 35 }, { "type", 4 }, { "oversample", 3 }, { "mix", 30 } } },
        std::pair { "typeW_16x_drive12", Settings { { "type", 3 }, { "oversample", 4 }, { "drive", 12 }, { "output", -12.5f } } },
        std::pair { "pair5_typeN_2x", Settings { { "channel", 4 }, { "type", 1 }, { "oversample", 1 }, { "drive", 3.33f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.first); });

//==============================================================================
TEST (Lv2State, SavedThroughTheStateInterfaceRestoresAFreshInstance)
{
    // All seven parameters are set away from their defaults, so every one of them must survive the
    // save and restore.
    const Settings settings { { "channel", 17 }, { "drive", 6.5f }, { "type", 3 }, { "noise", 20 },
                              { "output", -9 }, { "oversample", 4 }, { "mix", 40 } };
    const auto input = testSignal (48000, 0.1);
    TemporaryFolder folder;

    LilvHost::World world (bundleFolder);
    const auto* plugin = world.plugin (pluginUri);
    LilvHost::UridMap urids;

    LilvHost::Instance first (world, plugin, urids, 48000, 512);
    ASSERT_NE (first.get(), nullptr);
    for (const auto& [id, value] : settings)
        first.setParameter (parameterUri (id), value);
    // The queued patch:Set messages reach the plug-in only during a run, so without this block the
    // saved state would still hold the defaults.
    runBlock (first, input, 0, 512);

    // Saved with a session to a folder, and read back when the session is opened.
    auto* saved = first.saveState();
    ASSERT_NE (saved, nullptr);
    // Writes state.ttl into the temporary folder. lilv_state_save returns 0 on success.
    ASSERT_EQ (lilv_state_save (world.get(), &urids.mapFeature, &urids.unmapFeature, saved, nullptr,
                                folder.path.c_str(), "state.ttl"),
               0);
    auto* reopened = lilv_state_new_from_file (world.get(), &urids.mapFeature, nullptr, (folder.path / "state.ttl").c_str());
    ASSERT_NE (reopened, nullptr);
    // Reading the file back must give a state equal to the one saved, so nothing is lost in the
    // Turtle round trip.
    EXPECT_TRUE (lilv_state_equals (saved, reopened));

    // The second instance shares the World and URID map, so URIDs in the states mean the same URIs
    // for both instances.
    LilvHost::Instance second (world, plugin, urids, 48000, 512);
    ASSERT_NE (second.get(), nullptr);
    second.restoreState (reopened);
    // Restored values are announced through the notify port during a run, so a block must run
    // before announcedValues is read.
    runBlock (second, input, 0, 512);

    // The restored instance announces every restored value to its host...
    for (const auto& [id, value] : settings)
    {
        const auto announced = second.announcedValues().find (parameterUri (id));
        ASSERT_NE (announced, second.announcedValues().end()) << id;
        EXPECT_EQ (announced->second, value) << id;
    }

    // ...and saves the same state again.
    auto* savedAgain = second.saveState();
    EXPECT_TRUE (lilv_state_equals (saved, savedAgain));

    // States and strings returned by lilv belong to the caller and are freed here.
    lilv_state_free (savedAgain);
    lilv_state_free (reopened);
    lilv_state_free (saved);
}

namespace
{
    // Little address space to spare while it lives: a restore that allocates whatever size
    // a damaged text names fails here, as it would on a machine short of memory.
    class AddressSpaceLimit
    {
    public:
        explicit AddressSpaceLimit (size_t spareBytes)
        {
            // The previous limits are kept so the destructor can put them back.
            getrlimit (RLIMIT_AS, &before);
            long pages = 0;
            // The first field of /proc/self/statm is the process's total size in pages.
            if (auto* statm = std::fopen ("/proc/self/statm", "r"))
            {
                if (std::fscanf (statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose (statm);
            }
            auto limited = before;
            // The limit is the current size in bytes plus the spare amount: for example, 1000
            // pages of 4096 bytes plus 256 MiB. Any allocation beyond that fails. The hard limit
            // is copied unchanged.
            limited.rlim_cur = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + spareBytes;
            // The limit is inactive when statm cannot be read or setrlimit refuses; the test
            // asserts it is active.
            active = pages > 0 && setrlimit (RLIMIT_AS, &limited) == 0;
        }
        // Restores the earlier soft limit. That is allowed because the hard limit was never
        // lowered.
        ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &before); }

        bool active = false;

    private:
        rlimit before {};
    };

    // A state in Turtle with its state string replaced by `text`.
    std::string withStateString (const std::string& turtle, const std::string& text)
    {
        // Captures the predicate ending in ":StateString>" and any whitespace after it, followed
        // by a quoted literal without embedded quotes.
        static const std::regex stateString (R"re((:StateString>\s*)"[^"]*")re");
        // EXPECT rather than ASSERT, since this helper returns a string.
        EXPECT_TRUE (std::regex_search (turtle, stateString)) << turtle;
        // "$1" keeps the captured predicate, and only the first match is replaced. The text is
        // inserted raw, so it must not contain a double quote; none of the cases do.
        return std::regex_replace (turtle, stateString, "$1\"" + text + "\"", std::regex_constants::format_first_only);
    }
}

// A preset or session whose saved state string is damaged is refused: the instance keeps
// the state it had, or its defaults when new, and the host goes on. The framework's decoder
// would allocate whatever size the text names before the plug-in reads a byte.
TEST (Lv2State, ADamagedStateStringIsRefusedWithTheStateKept)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each entry's first field names the damage; the restore must refuse every one of them.
    const Case cases[] = {
        { "a negative size", "-5.AAAA" },
        { "4 GB", "4000000000.AAAA" },
        { "a trillion bytes", "999999999999.AAAA" },
        { "a size of 30 digits", std::string (30, '9') + ".AAAA" },
        { "2 GB", "2000000000.AAAA" },
        { "more characters than the size needs", "2.AAAAAA" },
        { "a character outside the alphabet", "3.AA/A" },
        { "no '.'", "AAAA" },
        { "nothing", "" },
    };

    const auto input = testSignal (48000, 0.05);
    LilvHost::World world (bundleFolder);
    const auto* plugin = world.plugin (pluginUri);
    LilvHost::UridMap urids;

    LilvHost::Instance configured (world, plugin, urids, 48000, 512);
    LilvHost::Instance fresh (world, plugin, urids, 48000, 512);
    ASSERT_NE (configured.get(), nullptr);
    ASSERT_NE (fresh.get(), nullptr);
    for (const auto& [id, value] : Settings { { "channel", 17 }, { "drive", 6.5f }, { "type", 3 }, { "oversample", 2 } })
        configured.setParameter (parameterUri (id), value);
    // Both instances run one block, so the configured one has received its settings before both
    // are saved.
    runBlock (configured, input, 0, 512);
    runBlock (fresh, input, 0, 512);

    auto* configuredState = configured.saveState();
    auto* freshState = fresh.saveState();
    // The two states must differ; otherwise a restore that wrongly reset an instance, or wrongly
    // took the configured state, would go unnoticed.
    ASSERT_FALSE (lilv_state_equals (configuredState, freshState));
    auto* turtle = lilv_state_to_string (world.get(), &urids.mapFeature, &urids.unmapFeature, configuredState,
                                         "urn:morvelle:damaged", nullptr);
    ASSERT_NE (turtle, nullptr);

    // Every damaged case is tried on both instances in turn. Each result is compared with that
    // instance's own original state, so a case that changed the state would also fail the cases
    // after it.
    for (const auto& [instance, expected] : { std::pair { &configured, configuredState }, std::pair { &fresh, freshState } })
        for (const auto& [what, text] : cases)
        {
            auto* damaged = lilv_state_new_from_string (world.get(), &urids.mapFeature, withStateString (turtle, text).c_str());
            ASSERT_NE (damaged, nullptr) << what;
            {
                // The limit covers only the restore: 256 MiB spare makes allocations of the 2 GB
                // and larger sizes fail. Leaving the scope lifts the limit before running and
                // saving.
                const AddressSpaceLimit limit (256 * 1024 * 1024);
                ASSERT_TRUE (limit.active);
                instance->restoreState (damaged);
            }
            // Runs frames 512 to 1023 of the 2400-frame input, so that anything the restore queued
            // is applied before the save.
            runBlock (*instance, input, 512, 512);
            auto* after = instance->saveState();
            EXPECT_TRUE (lilv_state_equals (after, expected)) << what;
            lilv_state_free (after);
            lilv_state_free (damaged);
        }

    // The same Turtle with its own string restores as ever.
    auto* honest = lilv_state_new_from_string (world.get(), &urids.mapFeature, turtle);
    fresh.restoreState (honest);
    auto* restored = fresh.saveState();
    EXPECT_TRUE (lilv_state_equals (restored, configuredState));

    lilv_state_free (restored);
    lilv_state_free (honest);
    // The Turtle text came from lilv_state_to_string, so it is released with lilv_free.
    lilv_free (turtle);
    lilv_state_free (freshState);
    lilv_state_free (configuredState);
}

TEST (Lv2Automation, AParameterChangedWhileProcessingIsHeard)
{
    constexpr int blockSize = 256;
    constexpr int changeBlock = 20, settledBlock = 40, numBlocks = 60;
    // 60 blocks of 256 frames are 15360 frames, 0.32 s at 48 kHz.
    const auto input = testSignal (48000, (double) (numBlocks * blockSize) / 48000.0);
    // Both act after the colour filters, so the three instances' filters keep the
    // same history and the settled outputs can be compared sample for sample.
    const Settings change { { "mix", 50 }, { "output", -24 } };

    LilvHost::World world (bundleFolder);
    const auto* plugin = world.plugin (pluginUri);
    LilvHost::UridMap urids;

    // One instance is automated at `changeBlock`; one keeps the defaults; one has the
    // new settings from the start.
    LilvHost::Instance automated (world, plugin, urids, 48000, blockSize);
    LilvHost::Instance unchanged (world, plugin, urids, 48000, blockSize);
    LilvHost::Instance setFromStart (world, plugin, urids, 48000, blockSize);
    for (const auto& [id, value] : change)
        setFromStart.setParameter (parameterUri (id), value);

    for (int block = 0; block < numBlocks; ++block)
    {
        // Queued at block 20 and delivered at the start of that block's run.
        if (block == changeBlock)
            for (const auto& [id, value] : change)
                automated.setParameter (parameterUri (id), value);

        const auto start = (size_t) (block * blockSize);
        const auto out = runBlock (automated, input, start, blockSize);
        const auto before = runBlock (unchanged, input, start, blockSize);
        const auto after = runBlock (setFromStart, input, start, blockSize);

        // Before the change, the automated and unchanged instances have the same input and the
        // same defaults, so their outputs must match bit for bit.
        if (block < changeBlock)
            ASSERT_EQ (largestDifference (out.left, before.left), 0.0f) << "block " << block;
        else if (block == changeBlock)
            EXPECT_GT (largestDifference (out.left, before.left), 1.0e-3f) << "the change is heard in its own block";
        else if (block >= settledBlock)
        {
            ASSERT_LE (largestDifference (out.left, after.left), 1.0e-6f) << "block " << block;
            ASSERT_LE (largestDifference (out.right, after.right), 1.0e-6f) << "block " << block;
        }
    }
}

//==============================================================================
// LV2 asks activate() to reset everything that depends on the instance's history: a
// re-activated instance renders what a new one renders, sample for sample. (The noise
// stays off: each instance seeds its noise afresh, so no two would agree with it on.)
TEST (Lv2Activation, AReactivatedInstanceRendersWhatANewOneRenders)
{
    // 24 blocks of 256 frames are 6144 frames.
    constexpr int blockSize = 256, numBlocks = 24;
    const auto input = testSignal (48000, (double) (numBlocks * blockSize) / 48000.0);

    LilvHost::World world (bundleFolder);
    const auto* plugin = world.plugin (pluginUri);
    LilvHost::UridMap urids;

    // None of the cases sets noise, so it stays at its default in every instance.
    const Settings cases[] = {
        {},
        { { "channel", 17 }, { "type", 2 }, { "drive", 9 }, { "oversample", 3 }, { "output", -6 }, { "mix", 70 } },
        { { "channel", 35 }, { "type", 4 }, { "drive", 12 }, { "oversample", 4 } },
    };

    for (const auto& settings : cases)
    {
        // A new pair of instances for each case, so the cases share no plug-in state.
        LilvHost::Instance reused (world, plugin, urids, 48000, blockSize);
        LilvHost::Instance fresh (world, plugin, urids, 48000, blockSize);
        ASSERT_NE (reused.get(), nullptr);
        ASSERT_NE (fresh.get(), nullptr);
        for (const auto& [id, value] : settings)
        {
            reused.setParameter (parameterUri (id), value);
            fresh.setParameter (parameterUri (id), value);
        }

        // Running the whole input once builds up the history that re-activation must clear.
        for (int block = 0; block < numBlocks; ++block)
            runBlock (reused, input, (size_t) (block * blockSize), blockSize);

        reused.deactivate();
        reused.activate();

        // Both instances now process the same input from frame 0. The fresh instance receives its
        // queued values in its first block, while the reused one got them long before
        // re-activation and must still hold them.
        for (int block = 0; block < numBlocks; ++block)
        {
            const auto start = (size_t) (block * blockSize);
            const auto again = runBlock (reused, input, start, blockSize);
            const auto first = runBlock (fresh, input, start, blockSize);
            // Exact equality: re-activation must leave no trace of the earlier run in either
            // channel.
            ASSERT_EQ (largestDifference (again.left, first.left), 0.0f) << settings.size() << " values, block " << block;
            ASSERT_EQ (largestDifference (again.right, first.right), 0.0f) << settings.size() << " values, block " << block;
        }
    }
}

} // namespace morvelle
