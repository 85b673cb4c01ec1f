#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace morvelle
{

// Every fact about the seven parameters, once: the parameter layout, the console group's
// linked settings, the render tool's --set and --help, and the tests read them here.
//
// IDs identify the parameters to the host, in saved states and in the editor's
// attachments; IDs, ranges, defaults and value texts are what saved projects and host
// automation lanes hold on to: none of them ever changes.

// The pairs as the channel list shows them, console channels 2p + 1 and 2p + 2.
inline constexpr std::array<std::string_view, 36> channelPairNames {
    "1 | 2",   "3 | 4",   "5 | 6",   "7 | 8",   "9 | 10",  "11 | 12", "13 | 14", "15 | 16", "17 | 18",
    "19 | 20 ", // its trailing blank is part of the text: saved projects and automation lanes hold it
    "21 | 22", "23 | 24", "25 | 26", "27 | 28", "29 | 30", "31 | 32", "33 | 34", "35 | 36", "37 | 38",
    "39 | 40", "41 | 42", "43 | 44", "45 | 46", "47 | 48", "49 | 50", "51 | 52", "53 | 54", "55 | 56",
    "57 | 58", "59 | 60", "61 | 62", "63 | 64", "65 | 66", "67 | 68", "69 | 70", "71 | 72",
};

inline constexpr std::array<std::string_view, 5> consoleTypeNames { "S", "N", "A", "W", "T" };
inline constexpr std::array<std::string_view, 5> oversampleNames { "OFF", "2x", "4x", "8x", "16x" };

struct ParameterFacts
{
    enum class Kind
    {
        choice, // the host sees a list of the value names
        number, // the host sees a number; value names, when there are any, are its texts
    };

    std::string_view id;
    std::string_view name;
    Kind kind;
    float minimum, maximum, step, defaultValue;
    std::string_view unit; // for the render tool's help only: the host sees no label
    std::span<const std::string_view> valueNames;
    bool linkedInConsoleGroup; // shared by the members of a console group

    // Whole-number values, each a position in a list (a pair, a console type, a factor).
    constexpr bool hasWholeValues() const noexcept { return step == 1.0f; }
};

// In the order the host lists them.
inline constexpr std::array<ParameterFacts, 7> parameterTable { {
    { "channel", "Channel", ParameterFacts::Kind::choice, 0.0f, 35.0f, 1.0f, 0.0f, "", channelPairNames, false },
    { "drive", "Drive", ParameterFacts::Kind::number, 0.0f, 12.0f, 0.01f, 0.0f, "dB", {}, true },
    { "type", "Type", ParameterFacts::Kind::number, 0.0f, 4.0f, 1.0f, 0.0f, "", consoleTypeNames, true },
    { "noise", "Noise", ParameterFacts::Kind::number, 0.0f, 100.0f, 0.01f, 0.0f, "", {}, true },
    { "output", "Output", ParameterFacts::Kind::number, -36.0f, 0.0f, 0.01f, 0.0f, "dB", {}, false },
    { "oversample", "Oversample", ParameterFacts::Kind::number, 0.0f, 4.0f, 1.0f, 0.0f, "", oversampleNames, true },
    { "mix", "Mix", ParameterFacts::Kind::number, 0.0f, 100.0f, 0.01f, 100.0f, "%", {}, false },
} };

// Each parameter by a name the compiler checks, in the table's order.
enum class ParameterIndex : size_t
{
    channel,
    drive,
    type,
    noise,
    output,
    oversample,
    mix,
};

constexpr const ParameterFacts& factsOf (ParameterIndex index) noexcept { return parameterTable[(size_t) index]; }

// Reordering the table must not rebind a name to another parameter.
static_assert (factsOf (ParameterIndex::channel).id == "channel");
static_assert (factsOf (ParameterIndex::drive).id == "drive");
static_assert (factsOf (ParameterIndex::type).id == "type");
static_assert (factsOf (ParameterIndex::noise).id == "noise");
static_assert (factsOf (ParameterIndex::output).id == "output");
static_assert (factsOf (ParameterIndex::oversample).id == "oversample");
static_assert (factsOf (ParameterIndex::mix).id == "mix");
static_assert ((size_t) ParameterIndex::mix + 1 == parameterTable.size());

// The facts of the parameter with this ID, or nullptr.
constexpr const ParameterFacts* findParameterFacts (std::string_view id) noexcept
{
    for (const auto& facts : parameterTable)
        if (facts.id == id)
            return &facts;
    return nullptr;
}

inline constexpr int numberOfChannelPairs = (int) channelPairNames.size();

// A list parameter's range is its list; a named number has a name for every whole value.
static_assert ([]
               {
                   for (const auto& facts : parameterTable)
                       if (! facts.valueNames.empty()
                           && (! facts.hasWholeValues() || facts.minimum != 0.0f
                               || facts.maximum != (float) facts.valueNames.size() - 1.0f))
                           return false;
                   return true;
               }());

inline juce::String toJuceString (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

} // namespace morvelle

// The parameters' IDs and display names as the framework's strings, in the table's order.
extern const juce::String channelID;
extern const juce::String driveID;
extern const juce::String typeID;
extern const juce::String noiseID;
extern const juce::String outputID;
extern const juce::String oversampleID;
extern const juce::String mixID;

extern const juce::String channelName;
extern const juce::String driveName;
extern const juce::String typeName;
extern const juce::String noiseName;
extern const juce::String outputName;
extern const juce::String oversampleName;
extern const juce::String mixName;
