#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace morvelle
{

// One instance's place among the live instances of the plug-in in this process, and its
// console group: none, or one of eight numbered groups whose members share the console-wide
// settings (type, drive, noise, oversampling) while each keeps its own channel pair, output
// and mix.
//
// Every instance is in the process-wide list from construction to destruction, so that
// "the next free pair" sees every live instance even with no group. The list has a lock of
// its own; the audio thread never takes it, and nothing here runs on the audio thread.
//
// A linked setting spreads only when it changes inside a gesture this instance began itself:
// gestures begin in the editor alone (hosts never begin one), so host automation, a restored
// state and a preset stay in their instance. Each member takes a spread change inside a gesture
// of its own, as if the user had made it there, and never spreads it on.
class ConsoleGroup : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numberOfGroups = 8;
    static constexpr int numberOfPairs = numberOfChannelPairs;
    static constexpr size_t numberOfLinkedSettings =
        (size_t) std::count_if (parameterTable.begin(), parameterTable.end(), [] (const auto& facts) { return facts.linkedInConsoleGroup; });

    // Joins the process-wide list, in no group. `parameters` must outlive this object.
    explicit ConsoleGroup (juce::AudioProcessorValueTreeState& parameters);
    ~ConsoleGroup() override;

    // 0 for no group, else 1 to numberOfGroups. Any thread.
    int getGroup() const noexcept { return group.load(); }

    // How many live instances are in `groupNumber` (0 counts the instances in no group).
    static int countMembers (int groupNumber);

    // The user's choice of group in the editor. Joining a group that has members takes the
    // linked settings of its longest-standing member, as user edits of this instance; leaving
    // keeps this instance's settings. Message thread.
    void choose (int groupNumber);

    // The group a restored state names: joined with the instance's own restored settings, so a
    // project opens as it was saved. Any thread but the audio thread.
    void restore (int groupNumber);

    // Gives every member of the group its own channel pair in the order they joined:
    // 1 | 2, 3 | 4, ..., wrapping after 71 | 72. Nothing in no group. Message thread.
    void spreadChannelPairs();

    // Moves this instance to the lowest channel pair that no other member of its group (in no
    // group: no other live instance) uses, and gives that pair's index; nothing when every pair
    // is in use. Message thread.
    std::optional<int> moveToNextFreePair();

    // From the start of the owner's destructor on, no spread reaches this instance; a spread
    // applying a change to it on another thread has finished when this returns.
    void retire();

    struct Link;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Sets `parameter` of this instance as one gesture that spreads nowhere.
    void setAsOwnGesture (const juce::String& parameterID, float normalisedValue);

    juce::AudioProcessorValueTreeState& parameters;
    std::array<juce::RangedAudioParameter*, numberOfLinkedSettings> linked {};
    std::shared_ptr<Link> link;
    std::atomic<int> group { 0 };

    // Message-thread state: which linked settings have a gesture open that this instance began
    // itself, and the members that took part in it.
    struct Spread;
    std::array<std::unique_ptr<Spread>, numberOfLinkedSettings> openSpreads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleGroup)
};

} // namespace morvelle
