// morvelle-render --console: stems on their own channel pairs, summed to a mix, rendered
// in parallel. Each stem must sound exactly as a single render on its pair would.
#include "RenderToolSupport.h"

#include <functional>

namespace morvelle
{

using namespace RenderToolSupport;

namespace
{
    // A stem to write: its file name, its channel count and its length in samples.
    struct StemFile
    {
        const char* name;
        int numChannels, length;
    };

    // Stems of different lengths and layouts, so that the mix has to pad and spread.
    constexpr StemFile stemFiles[] = { { "kick.wav", 2, 12000 }, { "bass.flac", 1, 20000 }, { "keys.wav", 2, 7000 } };

    // Adds stem writing and output naming to the RenderTool fixture, which provides run, file and
    // the working folder.
    class ConsoleRender : public RenderTool
    {
    protected:
        // Writes every stem in stemFiles as a test signal at sampleRate. FLAC files get 24 bits
        // and WAV files 32, so the console reads more than one format and depth.
        void writeStems (double sampleRate = 44100.0)
        {
            juce::WavAudioFormat wav;
            juce::FlacAudioFormat flac;

            for (const auto& stem : stemFiles)
            {
                const auto signal = testSignal (stem.numChannels, stem.length, sampleRate, 0.4f);
                const juce::String name (stem.name);
                // The cast gives both branches of the conditional the common type AudioFormat&.
                writeAudio (file (name), name.endsWith (".flac") ? static_cast<juce::AudioFormat&> (flac) : wav, signal,
                            sampleRate, name.endsWith (".flac") ? 24 : 32);
            }
        }

        static juce::StringArray stemNames()
        {
            juce::StringArray names;
            for (const auto& stem : stemFiles)
                names.add (stem.name);
            return names;
        }

        // The console writes each stem's output as a WAV named after it, so "bass.flac" becomes
        // "bass.wav". The leading "/" only gives createFileWithoutCheckingPath an absolute path to
        // take the name from.
        static juce::String outputName (const char* stem)
        {
            return juce::File::createFileWithoutCheckingPath ("/" + juce::String (stem)).getFileNameWithoutExtension()
                   + ".wav";
        }
    };
}

TEST_F (ConsoleRender, EachStemSoundsAsASingleRenderOnItsPairAndTheMixIsTheirSum)
{
    writeStems();
    // The same settings go to the console and to every single render, so their outputs can be
    // compared byte for byte.
    const juce::StringArray shared { "--set", "drive=6", "--set", "type=A", "--set", "oversample=2x", "--set", "mix=80" };

    // From the second-to-last pair, so the third stem wraps round to the first. One job,
    // so one instance renders every stem one after another.
    auto arguments = juce::StringArray { "--console", "--out-dir", "out", "--mix", "mix.wav", "--first-pair", "34",
                                         "--jobs", "1" };
    arguments.addArray (shared);
    arguments.addArray (stemNames());
    const auto console = run (arguments);
    ASSERT_EQ (console.exitCode, 0) << console.err;
    EXPECT_TRUE (console.err.isEmpty()) << console.err;

    // Starting at pair 34, the stems take 34, 35 and then wrap to 0 of the 36 pairs. Pair n covers
    // channels 2n+1 and 2n+2, so 34 is "69 | 70".
    const int expectedPairs[] = { 34, 35, 0 };
    const char* pairTexts[] = { "69 | 70", "71 | 72", "1 | 2" };
    juce::StringArray lines;
    lines.addLines (console.out.trimEnd());
    // One "Wrote" line per stem followed by one mix line.
    ASSERT_EQ (lines.size(), 4) << console.out;

    // The sum is as long as the longest stem, 20000 samples. Shorter stems add nothing past their
    // ends, which is the padding the mix must match.
    juce::AudioBuffer<float> sum (2, 20000);
    sum.clear();

    for (int i = 0; i < 3; ++i)
    {
        const auto& stem = stemFiles[i];
        SCOPED_TRACE (stem.name);
        const auto output = file ("out").getChildFile (outputName (stem.name));
        EXPECT_TRUE (lines[i].startsWith ("Wrote " + output.getFullPathName() + ": ")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("pair \"" + juce::String (pairTexts[i]) + "\"")) << lines[i];

        // --force is needed because single.wav is written again on every pass.
        auto single = juce::StringArray { stem.name, "single.wav", "--force", "--set",
                                          "channel=" + juce::String (expectedPairs[i]) };
        single.addArray (shared);
        ASSERT_EQ (run (single).exitCode, 0);

        const auto rendered = readAudio (output).samples;
        EXPECT_EQ (rendered.getNumChannels(), stem.numChannels);
        EXPECT_EQ (rendered.getNumSamples(), stem.length);
        // The difference must be exactly zero: the console may not alter a stem in any way.
        EXPECT_EQ (largestDifference (rendered, readAudio (file ("single.wav")).samples), 0.0f);

        // A mono stem is spread to both sides: its one channel is added to left and right alike.
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < stem.length; ++n)
                sum.setSample (side, n, sum.getSample (side, n) + rendered.getSample (stem.numChannels == 1 ? 0 : side, n));
    }

    // A neighbouring pair sounds different, or the comparison above proves nothing.
    ASSERT_EQ (run ({ "kick.wav", "neighbour.wav", "--set", "channel=33", "--set", "drive=6", "--set", "type=A", "--set",
                      "oversample=2x", "--set", "mix=80" })
                   .exitCode,
               0);
    // Channel 33 is the pair next to kick's 34. A difference above 1e-4 shows that pairs sound
    // apart.
    EXPECT_GT (largestDifference (readAudio (file ("neighbour.wav")).samples,
                                  readAudio (file ("out").getChildFile ("kick.wav")).samples),
               1.0e-4f);

    const auto mix = readAudio (file ("mix.wav"));
    // The mix is written as float at the stems' rate.
    EXPECT_TRUE (mix.isFloat);
    EXPECT_EQ (mix.sampleRate, 44100.0);
    EXPECT_EQ (largestDifference (mix.samples, sum), 0.0f);

    // The peak is taken over both channels. 20000 samples at 44100 Hz is about 0.4535 s, printed
    // as 0.45 s, and the dBFS figure is rounded to two decimals.
    const auto peak = sum.getMagnitude (0, sum.getNumSamples());
    EXPECT_TRUE (lines[3].startsWith ("Mix written to " + file ("mix.wav").getFullPathName()
                                      + ": 0.45 s, stereo, 44100 Hz, 32-bit float, 3 stems; peak "
                                      + juce::String (juce::Decibels::gainToDecibels (peak), 2) + " dBFS"))
        << lines[3];
    // The warning appears exactly when the summed peak exceeds full scale.
    EXPECT_EQ (lines[3].contains ("above 0 dBFS"), peak > 1.0f) << lines[3];

    // Loud stems make a mix above full scale: it is kept as it is and the line says so.
    // The first pair given as its text this time.
    auto loud = juce::StringArray { "--console", "--out-dir", "loud", "--mix", "loud.wav", "--first-pair", "71 | 72",
                                    "--set", "output=0", "--set", "drive=12" };
    // "71 | 72" is pair 35, so the stems go to 35, then 0, then 1, and the last of these is "3 |
    // 4".
    loud.addArray (stemNames());
    const auto loudRun = run (loud);
    ASSERT_EQ (loudRun.exitCode, 0) << loudRun.err;
    const auto loudMix = readAudio (file ("loud.wav")).samples;
    ASSERT_GT (loudMix.getMagnitude (0, loudMix.getNumSamples()), 1.0f) << "not loud enough to show the warning";
    EXPECT_TRUE (loudRun.out.contains ("warning: above 0 dBFS")) << loudRun.out;
    EXPECT_TRUE (loudRun.out.contains ("pair \"71 | 72\"") && loudRun.out.contains ("pair \"3 | 4\"")) << loudRun.out;
}

// Renders the same stems with one, two and three jobs. Every stem file and the mix must come out
// byte-identical, however the work is shared.
TEST_F (ConsoleRender, FilesDoNotDependOnTheNumberOfJobs)
{
    writeStems (48000.0);

    for (const auto* jobs : { "1", "2", "3" })
    {
        auto arguments = juce::StringArray { "--console", "--out-dir", juce::String ("jobs") + jobs, "--mix",
                                             juce::String ("jobs") + jobs + "/mix.wav", "--jobs", jobs, "--set",
                                             "type=W", "--set", "oversample=4x", "--bits", "24" };
        arguments.addArray (stemNames());
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }

    // The FLAC stem bass.flac comes out as bass.wav.
    for (const auto* name : { "kick.wav", "bass.wav", "keys.wav", "mix.wav" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock one, two, three;
        ASSERT_TRUE (file ("jobs1").getChildFile (name).loadFileAsData (one));
        ASSERT_TRUE (file ("jobs2").getChildFile (name).loadFileAsData (two));
        ASSERT_TRUE (file ("jobs3").getChildFile (name).loadFileAsData (three));
        // The size check keeps two empty or truncated files from passing as equal.
        EXPECT_GT (one.getSize(), 1000u);
        EXPECT_TRUE (one == two && one == three);
    }
}

// Each case gets a folder of its own holding a.wav, prepared as the case needs. expectRefused then
// checks the run against the case's message.
TEST_F (ConsoleRender, RefusesBeforeWritingAnything)
{
    struct Case
    {
        const char* problem;
        std::function<void (const juce::File& folder)> prepare;
        juce::StringArray arguments;
        const char* message;
    };

    const auto nothing = [] (const juce::File&) {};

    // 37 stems, one more than the 36 pairs.
    juce::StringArray tooMany { "--console", "--out-dir", "out" };
    for (int i = 0; i < 37; ++i)
        tooMany.add ("a.wav");

    const Case cases[] = {
        { "stems at different rates",
          [] (const juce::File& f) { writeWav (f.getChildFile ("b.wav"), testSignal (2, 4800, 48000.0), 48000.0); },
          { "--console", "--out-dir", "out", "a.wav", "b.wav" },
          "the stems have different sample rates: " },
        { "missing stem", nothing, { "--console", "--out-dir", "out", "a.wav", "gone.wav" }, "gone.wav: no such file" },
        { "unreadable stem",
          [] (const juce::File& f) { f.getChildFile ("notes.wav").replaceWithText ("not audio"); },
          { "--console", "--out-dir", "out", "a.wav", "notes.wav" },
          "notes.wav is not in a supported format" },
        { "two stems writing one name",
          [] (const juce::File& f)
          {
              // Both a.wav and sub/a.wav would map to out/a.wav.
              f.getChildFile ("sub").createDirectory();
              writeWav (f.getChildFile ("sub/a.wav"), testSignal (1, 4410, 44100.0), 44100.0);
          },
          { "--console", "--out-dir", "out", "a.wav", "sub/a.wav" },
          "would both be written to " },
        { "more stems than pairs", nothing, tooMany, "37 stems given, but a 72-channel console has 36 pairs" },
        { "a channel set for every stem", nothing, { "--console", "--out-dir", "out", "--set", "channel=3", "a.wav" },
          "--set channel= cannot be used with --console" },
        { "a folder that cannot be created",
          [] (const juce::File& f) { f.getChildFile ("plain").replaceWithText ("a file"); },
          { "--console", "--out-dir", "plain/out", "a.wav" },
          "cannot create the folder " },
        { "an output in place", [] (const juce::File& f) { f.getChildFile ("out/a.wav").create(); },
          { "--console", "--out-dir", "out", "a.wav" },
          "out/a.wav exists already (use --force to replace it)" },
        { "an output that is a stem", nothing, { "--console", "--out-dir", ".", "--force", "a.wav" },
          "a.wav is the input file; it is never overwritten" },
        { "a mix that is a stem's output", nothing, { "--console", "--out-dir", "out", "--mix", "out/a.wav", "a.wav" },
          "is the output of " },
        { "a mix not in WAV", nothing, { "--console", "--out-dir", "out", "--mix", "mix.flac", "a.wav" },
          "must be a .wav file" },
        { "no folder", nothing, { "--console", "a.wav" }, "--console needs --out-dir DIR" },
        { "a first pair past the last", nothing, { "--console", "--out-dir", "out", "--first-pair", "36", "a.wav" },
          "--first-pair takes what --set channel= takes; channel: 36 is out of range (0 to 35)" },
        { "a response in place", [] (const juce::File& f) { f.getChildFile ("colour.png").create(); },
          { "--console", "--out-dir", "out", "--response", "colour.png", "a.wav" },
          "colour.png exists already (use --force to replace it)" },
        { "a setting out of range", nothing, { "--console", "--out-dir", "new/out", "--set", "drive=99", "a.wav" },
          "drive: 99 is out of range" },
        { "a state of something else", [] (const juce::File& f) { f.getChildFile ("junk.state").replaceWithText ("x"); },
          { "--console", "--out-dir", "new/out", "--state", "junk.state", "a.wav" },
          "junk.state is not a state of Morvelle Analog Console" },
        { "a mix in a missing folder", nothing, { "--console", "--out-dir", "new/out", "--mix", "gone/mix.wav", "a.wav" },
          "the folder " },
        { "console options without --console", nothing, { "a.wav", "b.wav", "--jobs", "2" },
          "--jobs is an option of --console" },
    };

    inCaseFolders (folder, cases, [&] (const auto& c, const juce::File& caseFolder)
    {
        writeWav (caseFolder.getChildFile ("a.wav"), testSignal (2, 4410, 44100.0), 44100.0);
        c.prepare (caseFolder);
        expectRefused (caseFolder, c.arguments, { c.message });
    });
}

// Two 6 s stems plus a 6 s mix make 18 s, so the progress counts audio seconds across every
// output. One bar means "100%" appears exactly once.
TEST_F (ConsoleRender, OneProgressBarForTheWholeJobOnATerminal)
{
    // 2 x 6 s of stems and a 6 s mix at 8 kHz.
    writeWav (file ("one.wav"), testSignal (1, 48000, 8000.0), 8000.0);
    writeWav (file ("two.wav"), testSignal (2, 48000, 8000.0), 8000.0);
    const juce::StringArray arguments { "--console", "--out-dir", "out", "--mix", "mix.wav", "one.wav", "two.wav" };

    const auto onTerminal = runOnTerminal (folder, arguments);
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("[##############################] 100%  18.0 / 18.0 s")) << onTerminal.out;
    EXPECT_EQ (onTerminal.out.indexOf ("100%"), onTerminal.out.lastIndexOf ("100%")) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("18.0 s\r\nWrote ")) << "the summary starts a line of its own";

    // Through a pipe the run draws no progress bar, and nothing may reach stderr.
    const auto piped = run ({ "--console", "--out-dir", "piped", "one.wav", "two.wav" });
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_TRUE (piped.err.isEmpty()) << piped.err;
}

TEST_F (ConsoleRender, ResponseHasACurveForEachPairUsedAsASingleMeasurementGivesIt)
{
    writeWav (file ("one.wav"), testSignal (2, 4800, 48000.0), 48000.0);
    writeWav (file ("two.wav"), testSignal (1, 4800, 48000.0), 48000.0);

    // Starting at pair 35, two stems take pairs 35 and 0, printed as "71 | 72" to "1 | 2".
    const auto console = run ({ "--console", "--out-dir", "out", "--response", "pairs.csv", "--first-pair", "35",
                                "--set", "type=N", "--set", "drive=3", "one.wav", "two.wav" });
    ASSERT_EQ (console.exitCode, 0) << console.err;
    EXPECT_TRUE (console.out.contains ("Wrote the response of pairs 71 | 72 to 1 | 2 (2 pairs), type N")) << console.out;

    // Splits a CSV into columns, each starting with its header cell. Cells beyond the header's
    // width are dropped.
    auto columns = [] (const juce::File& csv)
    {
        juce::StringArray lines, header;
        lines.addLines (csv.loadFileAsString().trimEnd());
        header.addTokens (lines[0], ",", {});
        std::vector<juce::StringArray> table ((size_t) header.size());

        for (const auto& line : lines)
        {
            juce::StringArray cells;
            cells.addTokens (line, ",", {});
            for (int i = 0; i < juce::jmin (cells.size(), header.size()); ++i)
                table[(size_t) i].add (cells[i]);
        }
        return table;
    };

    const auto pairs = columns (file ("pairs.csv"));
    // A frequency column plus a left and a right column for each of the two pairs.
    ASSERT_EQ (pairs.size(), 5u);
    EXPECT_EQ (pairs[1][0], "pair_71_72_left_db");
    EXPECT_EQ (pairs[4][0], "pair_1_2_right_db");

    // Pair 35 fills columns 1 and 2 and pair 0 fills columns 3 and 4. A single response has only
    // frequency, left and right.
    for (const auto& [pair, firstColumn] : { std::pair { "35", 1 }, std::pair { "0", 3 } })
    {
        SCOPED_TRACE (pair);
        const auto single = run ({ "--response", "single.csv", "--force", "--set", juce::String ("channel=") + pair,
                                   "--set", "type=N", "--set", "drive=3" });
        ASSERT_EQ (single.exitCode, 0) << single.err;
        const auto expected = columns (file ("single.csv"));
        ASSERT_EQ (expected.size(), 3u);
        EXPECT_GT (expected[0].size(), 200);

        for (int side = 0; side < 2; ++side)
        {
            // Header names differ between the two tables, so they are removed and only the values
            // are compared.
            auto measured = pairs[(size_t) (firstColumn + side)], reference = expected[(size_t) (1 + side)];
            measured.remove (0);
            reference.remove (0);
            EXPECT_EQ (measured, reference);
        }
    }
}

TEST_F (ConsoleRender, AFullDiskFailsTheRenderAndLeavesNothingBehind)
{
    // Each output is larger than the disk takes: 2 s of stereo float is 705 kB.
    writeWav (file ("one.wav"), testSignal (2, 88200, 44100.0), 44100.0, 16);
    // 88200 stereo frames as 32-bit float output take 705600 bytes, above the 600000-byte limit.
    writeWav (file ("two.wav"), testSignal (2, 88200, 44100.0), 44100.0, 16);
    const auto before = snapshot (folder);

    for (const auto& arguments : { juce::StringArray { "one.wav", "out.wav" },
                                   juce::StringArray { "--console", "--out-dir", "out", "--mix", "mix.wav", "--jobs", "2",
                                                       "one.wav", "two.wav" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        ToolRun result;
        {
            // The limit holds only for this scope, so the snapshot afterwards is taken without it.
            const FileSizeLimit disk (600000, true);
            result = run (arguments);
        }

        EXPECT_EQ (result.exitCode, 1) << result.out << result.err;
        EXPECT_TRUE (result.err.contains ("failed")) << result.err;
        // A failed render must leave the folder exactly as it was: no partial output and no
        // created folder.
        EXPECT_EQ (snapshot (folder), before) << "no partial file, no output folder";
    }
}

} // namespace morvelle
