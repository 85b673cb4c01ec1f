// morvelle-render run as a user runs it, on small generated files, and compared with
// the built bundle processing the same audio in this process.
#include "RenderToolSupport.h"

#include <functional>

namespace morvelle
{

using namespace RenderToolSupport;

// Each case gets its own folder holding a 2205-frame stereo in.wav before `prepare` runs, so cases
// that use in.wav as state or output have a real audio file there.
TEST_F (RenderTool, RefusesBadInputWithOneLineAndLeavesEveryFileAsItWas)
{
    struct Case
    {
        const char* problem;
        std::function<void (const juce::File& folder)> prepare;
        juce::StringArray arguments;
        juce::StringArray messageParts;
    };

    // Returns a preparer, so one table entry can name a file and its text; the inner lambda copies
    // both pointers, which point at string literals.
    auto writeText = [] (const char* name, const char* text)
    { return [=] (const juce::File& f) { f.getChildFile (name).replaceWithText (text); }; };

    // For cases whose fault lies in the arguments alone.
    const auto nothing = [] (const juce::File&) {};

    // Range edges: the pairs run 0 to 35, 36 in all, so 36 is the first value past them. "19 | 20"
    // lacks the trailing blank of the pair's label, hence the suggested "19 | 20 ". A type of 2.5
    // lies between two of its whole values.
    const Case cases[] = {
        { "missing input", nothing, { "absent.wav", "out.wav" }, { "cannot read ", "absent.wav: no such file" } },
        { "input is a folder",
          [] (const juce::File& f) { f.getChildFile ("folder.wav").createDirectory(); },
          { "folder.wav", "out.wav" },
          { "cannot read ", "folder.wav: it is a directory" } },
        { "text file", writeText ("notes.wav", "not audio at all"), { "notes.wav", "out.wav" },
          { "notes.wav is not in a supported format (WAV, AIFF or FLAC)" } },
        { "Ogg Vorbis",
          [] (const juce::File& f)
          {
              juce::OggVorbisAudioFormat ogg;
              // A genuine audio file, written by JUCE's own encoder, in a format the tool refuses.
              writeAudio (f.getChildFile ("in.ogg"), ogg, testSignal (2, 4410, 44100.0), 44100.0, 16);
          },
          { "in.ogg", "out.wav" },
          { "in.ogg is not in a supported format" } },
        { "three channels",
          [] (const juce::File& f) { writeWav (f.getChildFile ("three.wav"), testSignal (3, 441, 44100.0), 44100.0); },
          { "three.wav", "out.wav" },
          { "three.wav has 3 channels; only mono and stereo" } },
        { "unknown ID", nothing, { "in.wav", "out.wav", "--set", "chanel=3" },
          { "unknown parameter \"chanel\" (valid IDs: channel, drive, type, noise, output, oversample, mix)" } },
        { "lower-case type", nothing, { "in.wav", "out.wav", "--set", "type=a" },
          { "type: \"a\" is neither a number nor a value of type (0 to 4, or S, N, A, W, T)" } },
        { "label without its blank", nothing, { "in.wav", "out.wav", "--set", "channel=19 | 20" },
          { "channel: \"19 | 20\" is neither", "did you mean \"19 | 20 \"?" } },
        { "oversample in capitals", nothing, { "in.wav", "out.wav", "--set", "oversample=16X" },
          { "oversample: \"16X\" is neither", "OFF, 2x, 4x, 8x, 16x" } },
        { "drive above range", nothing, { "in.wav", "out.wav", "--set", "drive=12.5" },
          { "drive: 12.5 is out of range (0 to 12)" } },
        { "output below range", nothing, { "in.wav", "out.wav", "--set", "output=-40" },
          { "output: -40 is out of range (-36 to 0)" } },
        { "channel past the last pair", nothing, { "in.wav", "out.wav", "--set", "channel=36" },
          { "channel: 36 is out of range (0 to 35)" } },
        { "type between two", nothing, { "in.wav", "out.wav", "--set", "type=2.5" },
          { "type: 2.5 is not one of its values" } },
        { "missing state", nothing, { "in.wav", "out.wav", "--state", "absent.state" },
          { "cannot read state file ", "absent.state: no such file" } },
        { "random bytes as state", writeText ("junk.state", "VC2! and then nothing useful"),
          { "in.wav", "out.wav", "--state", "junk.state" },
          { "junk.state is not a state of Morvelle Analog Console" } },
        { "another plug-in's state",
          [] (const juce::File& f)
          {
              juce::MemoryBlock block;
              // Valid JUCE binary XML with a root tag that is not the plug-in's, so it is refused
              // for its content, not its framing.
              juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHERPLUGIN"), block);
              f.getChildFile ("other.state").replaceWithData (block.getData(), block.getSize());
          },
          { "in.wav", "out.wav", "--state", "other.state" },
          { "other.state is not a state of Morvelle Analog Console" } },
        { "audio as state", nothing, { "in.wav", "out.wav", "--state", "in.wav" },
          { "in.wav is not a state of Morvelle Analog Console" } },
        { "missing bundle", nothing, { "in.wav", "out.wav", "--plugin", "/nonexistent/Some.vst3" },
          { "no plug-in bundle at /nonexistent/Some.vst3" } },
        { "existing output", writeText ("out.wav", "precious"), { "in.wav", "out.wav" },
          { "out.wav exists already (use --force to replace it)" } },
        { "output is the input", nothing, { "in.wav", "in.wav", "--force" }, { "in.wav is the input file" } },
        { "output is a link to the input",
          [] (const juce::File& f) { f.getChildFile ("in.wav").createSymbolicLink (f.getChildFile ("link.wav"), true); },
          { "in.wav", "link.wav", "--force" },
          { "link.wav is the input file" } },
        { "existing state to save", writeText ("keep.state", "precious"),
          { "in.wav", "out.wav", "--save-state", "keep.state" },
          { "keep.state exists already" } },
        { "output not WAV", nothing, { "in.wav", "out.flac" }, { "out.flac must be a .wav file" } },
        { "block size zero", nothing, { "in.wav", "out.wav", "--block", "0" },
          { "--block takes a whole number from 1 to 65536" } },
    };

    inCaseFolders (folder, cases, [&] (const auto& c, const juce::File& caseFolder)
    {
        writeWav (caseFolder.getChildFile ("in.wav"), testSignal (2, 2205, 44100.0), 44100.0);
        c.prepare (caseFolder);
        expectRefused (caseFolder, c.arguments, c.messageParts);
    });
}

TEST_F (RenderTool, OutputMatchesThePluginHostedInProcess)
{
    struct Case
    {
        const char* name;
        int numChannels, length;
        double sampleRate;
        int blockSize;
        juce::StringArray settings;
        NormalisedSettings normalised;
    };

    // Each plain value maps onto 0 to 1 over its range: drive 6 of 0–12 is 0.5, type A is index 2
    // of 0–4 (0.5), 16x is index 4 (1.0), pair "35 | 36" is index 17 (17/35), and mix 50 is 0.5.
    // In the mono case output -6 of -36–0 is 30/36, W is index 3 (0.75), and oversample 1 (2x) is
    // 0.25.
    const Case cases[] = {
        { "stereo, default block", 2, 22050 + 77, 44100.0, 512,
          { "--set", "drive=6", "--set", "type=A", "--set", "oversample=16x", "--set", "channel=35 | 36", "--set",
            "mix=50" },
          { { "drive", 0.5f }, { "type", 0.5f }, { "oversample", 1.0f }, { "channel", 17.0f / 35.0f }, { "mix", 0.5f } } },
        { "mono, odd block", 1, 9600, 96000.0, 100,
          { "--block", "100", "--set", "drive=9.5", "--set", "type=W", "--set", "oversample=1", "--set", "output=-6",
            "--set", "channel=3" },
          { { "drive", 9.5f / 12.0f }, { "type", 0.75f }, { "oversample", 0.25f }, { "output", 30.0f / 36.0f },
            { "channel", 3.0f / 35.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 22127 frames at 512 leave a final block of 111, while 9600 at 100 divides evenly, so a
        // partial final block and an exact one are both covered.
        const auto input = testSignal (c.numChannels, c.length, c.sampleRate);
        writeWav (file ("in.wav"), input, c.sampleRate);

        // --force because in.wav and out.wav are rewritten each round in the same folder.
        auto arguments = juce::StringArray { "in.wav", "out.wav", "--force" };
        arguments.addArray (c.settings);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto rendered = readAudio (file ("out.wav"));
        // Without --bits the tool writes 32-bit float at the input's rate.
        EXPECT_TRUE (rendered.isFloat);
        EXPECT_EQ (rendered.bitDepth, 32);
        EXPECT_EQ (rendered.sampleRate, c.sampleRate);

        // c.blockSize must be the block the tool uses (512 by default, or --block) for the match
        // to be exact.
        const auto expected = renderInProcess (input, c.sampleRate, c.blockSize, c.normalised);
        // Without this check, settings that left the sound unchanged would pass the exact
        // comparison below trivially.
        EXPECT_GT (largestDifference (expected, input), 0.01f) << "the settings should change the sound";
        EXPECT_EQ (largestDifference (rendered.samples, expected), 0.0f);
    }
}

TEST_F (RenderTool, ValueTextsAndPlainValuesRenderTheSame)
{
    writeWav (file ("in.wav"), testSignal (2, 8000, 48000.0), 48000.0);

    // T is type 4, 8x is oversample 3, the label "19 | 20 " is pair 9, and "80.00" is 80;
    // otherChannel differs from asNumbers only in the pair, 10.
    const juce::StringArray asTexts { "in.wav", "texts.wav", "--set", "type=T", "--set", "oversample=8x",
                                      "--set", "channel=19 | 20 ", "--set", "drive=7.25", "--set", "mix=80.00" };
    const juce::StringArray asNumbers { "in.wav", "numbers.wav", "--set", "type=4", "--set", "oversample=3",
                                        "--set", "channel=9", "--set", "drive=7.25", "--set", "mix=80" };
    const juce::StringArray otherChannel { "in.wav", "other.wav", "--set", "type=4", "--set", "oversample=3",
                                           "--set", "channel=10", "--set", "drive=7.25", "--set", "mix=80" };

    for (const auto& arguments : { asTexts, asNumbers, otherChannel })
        ASSERT_EQ (run (arguments).exitCode, 0) << arguments.joinIntoString (" ");

    const auto texts = readAudio (file ("texts.wav")).samples;
    EXPECT_EQ (largestDifference (texts, readAudio (file ("numbers.wav")).samples), 0.0f);
    EXPECT_GT (largestDifference (texts, readAudio (file ("other.wav")).samples), 0.0f)
        << "the channel pair should matter, or this test proves nothing";
}

TEST_F (RenderTool, StateSavedByOneRunIsLoadedByTheNext)
{
    writeWav (file ("in.wav"), testSignal (2, 6000, 44100.0), 44100.0);

    // The same settings reappear normalised below: drive 4 is 4/12, N is 0.25, "21 | 22" is pair
    // 10 and so 10/35, -3 dB is 33/36, mix 75 is 0.75, and 2x is 0.25.
    const auto first = run ({ "in.wav", "first.wav", "--set", "drive=4", "--set", "type=N", "--set", "channel=21 | 22",
                              "--set", "output=-3", "--set", "mix=75", "--set", "oversample=2x", "--save-state",
                              "first.state" });
    ASSERT_EQ (first.exitCode, 0) << first.err;

    // What a VST3 host stores: the plug-in's own block, then the wrapper's trailer.
    juce::MemoryBlock saved;
    ASSERT_TRUE (file ("first.state").loadFileAsData (saved));
    const std::string bytes (static_cast<const char*> (saved.getData()), saved.getSize());
    EXPECT_TRUE (bytes.starts_with ("VC2!"));
    // The pair is stored as its index, 10.0, and drive as its plain value.
    EXPECT_NE (bytes.find ("<PARAM id=\"channel\" value=\"10.0\"/>"), std::string::npos) << bytes;
    EXPECT_NE (bytes.find ("<PARAM id=\"drive\" value=\"4.0\"/>"), std::string::npos) << bytes;
    EXPECT_TRUE (bytes.ends_with ("JUCEPrivateData"));

    const auto second = run ({ "in.wav", "second.wav", "--state", "first.state", "--save-state", "second.state" });
    ASSERT_EQ (second.exitCode, 0) << second.err;

    const auto firstAudio = readAudio (file ("first.wav")).samples;
    EXPECT_EQ (largestDifference (readAudio (file ("second.wav")).samples, firstAudio), 0.0f);

    juce::MemoryBlock savedAgain;
    ASSERT_TRUE (file ("second.state").loadFileAsData (savedAgain));
    // A state loaded and saved again with no changes comes out byte for byte the same.
    EXPECT_EQ (savedAgain, saved);

    // --set applies on top of the loaded state.
    const auto onTop = run ({ "in.wav", "ontop.wav", "--state", "first.state", "--set", "drive=9" });
    // `direct` repeats every setting of the first run but sets drive to 9 instead of 4, so onTop
    // must equal it and differ from first.
    const auto direct = run ({ "in.wav", "direct.wav", "--set", "drive=9", "--set", "type=N", "--set",
                               "channel=21 | 22", "--set", "output=-3", "--set", "mix=75", "--set", "oversample=2x" });
    ASSERT_EQ (onTop.exitCode, 0) << onTop.err;
    ASSERT_EQ (direct.exitCode, 0) << direct.err;
    const auto onTopAudio = readAudio (file ("ontop.wav")).samples;
    EXPECT_EQ (largestDifference (onTopAudio, readAudio (file ("direct.wav")).samples), 0.0f);
    EXPECT_GT (largestDifference (onTopAudio, firstAudio), 0.0f);

    // The framed state a JUCE host keeps is taken too.
    auto plugin = loadConfigured (44100.0, 512, 2, { { "drive", 4.0f / 12.0f }, { "type", 0.25f },
                                                     { "channel", 10.0f / 35.0f }, { "output", 33.0f / 36.0f },
                                                     { "mix", 0.75f }, { "oversample", 0.25f } });
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock framed;
    // The state the hosted plug-in itself returns, from the same settings as the first run, must
    // render exactly as first.wav does.
    plugin->getStateInformation (framed);
    ASSERT_TRUE (file ("framed.state").replaceWithData (framed.getData(), framed.getSize()));

    const auto fromFramed = run ({ "in.wav", "framed.wav", "--state", "framed.state" });
    ASSERT_EQ (fromFramed.exitCode, 0) << fromFramed.err;
    EXPECT_EQ (largestDifference (readAudio (file ("framed.wav")).samples, firstAudio), 0.0f);
}

TEST_F (RenderTool, ReadsWavAiffAndFlacAndWritesTheChosenSampleFormat)
{
    const auto input = testSignal (2, 4410, 44100.0);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // The same 4410 frames in three containers, all quantised to the same 16-bit values.
    writeAudio (file ("in16.wav"), wav, input, 44100.0, 16);
    writeAudio (file ("in16.aiff"), aiff, input, 44100.0, 16);
    writeAudio (file ("in16.flac"), flac, input, 44100.0, 16);

    const juce::StringArray settings { "--set", "drive=3", "--set", "type=S" };

    for (const auto* name : { "in16.wav", "in16.aiff", "in16.flac" })
    {
        auto arguments = juce::StringArray { name, juce::String (name) + ".out.wav" };
        arguments.addArray (settings);
        ASSERT_EQ (run (arguments).exitCode, 0) << name;
    }

    // The same 16-bit samples, so the same result from every container.
    const auto fromWav = readAudio (file ("in16.wav.out.wav")).samples;
    EXPECT_EQ (largestDifference (readAudio (file ("in16.aiff.out.wav")).samples, fromWav), 0.0f);
    EXPECT_EQ (largestDifference (readAudio (file ("in16.flac.out.wav")).samples, fromWav), 0.0f);

    struct Depth
    {
        const char* bits;
        int bitDepth;
        float step;
    };
    // One step is 2^-15 = 1/32768 for 16-bit and 2^-23 = 1/8388608 for 24-bit; integer output
    // within one step of the float render passes.
    for (const auto& depth : { Depth { "16", 16, 1.0f / 32768.0f }, Depth { "24", 24, 1.0f / 8388608.0f } })
    {
        SCOPED_TRACE (depth.bits);
        const auto name = juce::String ("out") + depth.bits + ".wav";
        auto arguments = juce::StringArray { "in16.wav", name, "--bits", depth.bits };
        arguments.addArray (settings);
        ASSERT_EQ (run (arguments).exitCode, 0);

        const auto written = readAudio (file (name));
        EXPECT_FALSE (written.isFloat);
        EXPECT_EQ (written.bitDepth, depth.bitDepth);
        EXPECT_LE (largestDifference (written.samples, fromWav), depth.step);
    }
}

TEST_F (RenderTool, ReplacesAnExistingOutputOnlyWithForceAndLeavesNoPartialFile)
{
    writeWav (file ("in.wav"), testSignal (1, 2000, 22050.0), 22050.0);
    // A text file stands at out.wav, so if the replacement stopped partway, out.wav would not read
    // as audio.
    file ("out.wav").replaceWithText ("an older render");

    const auto result = run ({ "in.wav", "out.wav", "--force" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto written = readAudio (file ("out.wav"));
    EXPECT_EQ (written.samples.getNumChannels(), 1);
    EXPECT_EQ (written.samples.getNumSamples(), 2000);
    // Only in.wav and out.wav are in the folder: no temporary or partial file is left beside them.
    EXPECT_EQ (snapshot (folder).size(), 2) << snapshot (folder).joinIntoString ("\n");
}

TEST_F (RenderTool, LongFileShowsProgressOnATerminalOnly)
{
    // 20 s of mono at 8 kHz, peaking at -6.02 dBFS.
    writeWav (file ("long.wav"), testSignal (1, 160000, 8000.0), 8000.0);

    const auto onTerminal = runOnTerminal (folder, { "long.wav", "terminal.wav" });
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.out;
    // The bar is redrawn in place with carriage returns; a full bar is 30 '#' marks.
    EXPECT_TRUE (onTerminal.out.contains ("\r[")) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("[##############################] 100%  20.0 / 20.0 s")) << onTerminal.out;

    const auto piped = run ({ "long.wav", "piped.wav" });
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    // When piped, nothing reaches err, so progress appears only on a terminal or with --progress.
    EXPECT_TRUE (piped.err.isEmpty()) << piped.err;

    const auto forced = run ({ "long.wav", "forced.wav", "--progress" });
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    EXPECT_TRUE (forced.err.contains ("100%")) << forced.err;

    // The summary: where, how long, how fast, and the peaks in and out.
    const auto summary = piped.out.trimEnd();
    EXPECT_EQ (summary.indexOfChar ('\n'), -1) << summary;
    EXPECT_TRUE (summary.startsWith ("Wrote " + file ("piped.wav").getFullPathName() + ": 20.00 s, mono, 8000 Hz"))
        << summary;
    EXPECT_TRUE (summary.containsWholeWord ("realtime")) << summary;
    // testSignal's default peak of 0.5 is 20 log10(0.5) ≈ -6.02 dBFS.
    EXPECT_TRUE (summary.contains ("peak in -6.02 dBFS, out ")) << summary;

    const auto output = readAudio (file ("piped.wav")).samples;
    const auto peakOut = juce::Decibels::gainToDecibels (output.getMagnitude (0, output.getNumSamples()));
    // The output peak is measured from the file as written and must match the summary to two
    // decimals.
    EXPECT_TRUE (summary.endsWith ("out " + juce::String (peakOut, 2) + " dBFS")) << summary;
}

TEST_F (RenderTool, DemoRendersWithoutInputAndSaysWhere)
{
    const auto named = run ({ "--demo", "demo.wav" });
    ASSERT_EQ (named.exitCode, 0) << named.err;
    EXPECT_TRUE (named.out.startsWith ("Demo written to " + file ("demo.wav").getFullPathName() + ": ")) << named.out;

    const auto byDefault = run ({ "--demo" });
    ASSERT_EQ (byDefault.exitCode, 0) << byDefault.err;
    EXPECT_TRUE (byDefault.out.startsWith ("Demo written to " + file ("morvelle-demo.wav").getFullPathName()))
        << byDefault.out;

    const auto demo = readAudio (file ("demo.wav"));
    EXPECT_EQ (demo.sampleRate, 48000.0);
    EXPECT_EQ (demo.samples.getNumChannels(), 2);
    // More than 3 s at 48 kHz is more than 144000 frames.
    EXPECT_GT (demo.samples.getNumSamples(), 48000 * 3);
    const auto peak = demo.samples.getMagnitude (0, demo.samples.getNumSamples());
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 1.0f);
    // The default name, morvelle-demo.wav, gets the very same audio.
    EXPECT_EQ (largestDifference (readAudio (file ("morvelle-demo.wav")).samples, demo.samples), 0.0f);
}

TEST_F (RenderTool, ListsTheParametersWithTheirValuesAndDefaults)
{
    const auto listed = run ({ "--list-parameters" });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;

    const std::pair<const char*, const char*> rows[] = {
        { "channel", "\"1 | 2\"" }, { "drive", "0.00" }, { "type", "S" },        { "noise", "0.00" },
        { "output", "0.00" },       { "oversample", "OFF" }, { "mix", "100.00" },
    };

    juce::StringArray lines;
    lines.addLines (listed.out.trimEnd());
    // A first line, then one row per parameter, 7 in all, so lines[i + 1] pairs with rows[i].
    ASSERT_EQ (lines.size(), 8) << listed.out;

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_TRUE (lines[i + 1].startsWith (rows[i].first)) << lines[i + 1];
        EXPECT_TRUE (lines[i + 1].endsWith (rows[i].second)) << lines[i + 1];
    }
    // lines[3] is the type row and lines[6] the oversample row; each lists its value texts.
    EXPECT_TRUE (lines[3].contains ("0 to 4, or S, N, A, W, T")) << lines[3];
    EXPECT_TRUE (lines[6].contains ("0 to 4, or OFF, 2x, 4x, 8x, 16x")) << lines[6];
}

} // namespace morvelle
