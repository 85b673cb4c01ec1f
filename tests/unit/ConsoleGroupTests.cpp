// Console groups in-process: what spreads between members and what stays, joining and
// leaving, channel pairs, the group in the saved state, and instances that come and go while a
// member spreads (run under AddressSanitizer and ThreadSanitizer by the sanitizer builds).
#include "FramedState.h"
#include "Parameters.h"
#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace morvelle
{

namespace
{
    using Processors = std::vector<std::unique_ptr<TalvoriAudioProcessor>>;

    Processors makeProcessors (int count)
    {
        Processors processors;
        for (int i = 0; i < count; ++i)
            processors.push_back (std::make_unique<TalvoriAudioProcessor>());
        return processors;
    }

    float raw (TalvoriAudioProcessor& processor, const juce::String& id)
    {
        return processor.getValueTreeState().getRawParameterValue (id)->load();
    }

    // A change as the editor's attachments make it: inside a gesture, on the message thread.
    void userEdit (TalvoriAudioProcessor& processor, const juce::String& id, std::initializer_list<float> steps)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->beginChangeGesture();
        for (const auto value : steps)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }

    juce::MemoryBlock stateOf (TalvoriAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (TalvoriAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::String textOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // What a host hears from one instance: changes and gesture ends and starts, by parameter ID.
    struct HostListener : juce::AudioProcessorListener
    {
        explicit HostListener (TalvoriAudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostListener() override { processor.removeListener (this); }

        juce::String idOf (int index) const
        {
            return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[idOf (index)]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            ++gestureStarts[idOf (index)];
            if (onGestureStart)
                onGestureStart();
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            EXPECT_GT (gestureStarts[idOf (index)], gestureEnds[idOf (index)]) << "a gesture ended that never began";
            ++gestureEnds[idOf (index)];
        }

        TalvoriAudioProcessor& processor;
        std::map<juce::String, int> changes, gestureStarts, gestureEnds;
        std::function<void()> onGestureStart;
    };

    struct Setting
    {
        const juce::String& id;
        float value;
    };

    const Setting linkedSettings[] = { { typeID, 3.0f }, { driveID, 6.5f }, { noiseID, 40.0f }, { oversampleID, 2.0f } };
    const Setting ownSettings[] = { { channelID, 11.0f }, { outputID, -9.0f }, { mixID, 35.0f } };
}

TEST (ConsoleGroup, EditorChangeOfALinkedSettingReachesEachOtherMemberInAGestureOfItsOwn)
{
    auto p = makeProcessors (4);
    auto &a = *p[0], &b = *p[1], &c = *p[2], &outsider = *p[3];
    for (int i = 0; i < 3; ++i)
    {
        setParameter (*p[(size_t) i], outputID, -3.0f * (float) i);
        setParameter (*p[(size_t) i], channelID, (float) i);
        p[(size_t) i]->getConsoleGroup().choose (4);
    }
    EXPECT_EQ (ConsoleGroup::countMembers (4), 3);

    HostListener hostOfA (a), hostOfB (b), hostOfC (c);

    for (const auto& setting : linkedSettings)
    {
        SCOPED_TRACE (setting.id);
        // A drag: several steps inside one gesture.
        userEdit (a, setting.id, { 1.0f, setting.value });

        for (auto* member : { &b, &c })
        {
            EXPECT_EQ (raw (*member, setting.id), setting.value);
            auto& host = member == &b ? hostOfB : hostOfC;
            EXPECT_EQ (host.gestureStarts[setting.id], 1);
            EXPECT_EQ (host.gestureEnds[setting.id], 1);
            EXPECT_EQ (host.changes[setting.id], 2);
        }
        EXPECT_EQ (hostOfA.changes[setting.id], 2) << "nothing came back to the instance it started in";
        EXPECT_EQ (raw (outsider, setting.id), 0.0f);
    }

    for (const auto& setting : ownSettings)
    {
        SCOPED_TRACE (setting.id);
        userEdit (a, setting.id, { setting.value });
        EXPECT_NE (raw (b, setting.id), setting.value);
        EXPECT_NE (raw (c, setting.id), setting.value);
        EXPECT_EQ (hostOfB.gestureStarts[setting.id], 0);
    }
    EXPECT_EQ (raw (b, outputID), -3.0f);
    EXPECT_EQ (raw (c, channelID), 2.0f);
}

TEST (ConsoleGroup, NanInsideAGestureReachesNoMember)
{
    // The parameter refuses NaN, but its listeners are still handed it: nothing may spread.
    auto p = makeProcessors (2);
    auto &a = *p[0], &b = *p[1];
    for (auto* member : { &a, &b })
        member->getConsoleGroup().choose (5);
    HostListener hostOfB (b);

    for (const auto& setting : linkedSettings)
    {
        SCOPED_TRACE (setting.id);
        const auto before = raw (b, setting.id);
        auto* parameter = a.getValueTreeState().getParameter (setting.id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        parameter->endChangeGesture();

        EXPECT_EQ (raw (b, setting.id), before);
        EXPECT_EQ (hostOfB.changes[setting.id], 0);
        EXPECT_TRUE (std::isfinite (raw (a, setting.id)));
    }
}

TEST (ConsoleGroup, AutomationRestoreAndPresetStayInTheirInstance)
{
    auto p = makeProcessors (2);
    auto &a = *p[0], &b = *p[1];
    a.getConsoleGroup().choose (1);
    b.getConsoleGroup().choose (1);
    HostListener hostOfB (b);

    // Automation: a value set with no gesture.
    setParameter (a, typeID, 4.0f);
    setParameter (a, driveID, 7.0f);
    EXPECT_EQ (raw (b, typeID), 0.0f);
    EXPECT_EQ (raw (b, driveID), 0.0f);

    // A state or preset restored into one member.
    TalvoriAudioProcessor source;
    source.getConsoleGroup().choose (1);
    setParameter (source, noiseID, 55.0f);
    setParameter (source, typeID, 2.0f);
    restore (a, stateOf (source));
    EXPECT_EQ (raw (a, noiseID), 55.0f);
    EXPECT_EQ (raw (b, noiseID), 0.0f);
    EXPECT_EQ (raw (b, typeID), 0.0f);
    EXPECT_TRUE (hostOfB.changes.empty());

    // An editor change made in the middle of host automation on another thread would be the
    // audio thread's: changes reaching the listener off the message thread never spread.
    auto* type = a.getValueTreeState().getParameter (typeID);
    type->beginChangeGesture();
    std::thread audio ([&] { type->setValueNotifyingHost (type->convertTo0to1 (1.0f)); });
    audio.join();
    type->endChangeGesture();
    EXPECT_EQ (raw (b, typeID), 0.0f);
}

TEST (ConsoleGroup, JoiningTakesTheGroupsSettingsAndLeavingKeepsOwn)
{
    auto p = makeProcessors (3);
    auto &first = *p[0], &joiner = *p[1], &later = *p[2];

    setParameter (first, typeID, 2.0f);
    setParameter (first, driveID, 5.0f);
    first.getConsoleGroup().choose (6);

    setParameter (joiner, outputID, -12.0f);
    setParameter (joiner, channelID, 9.0f);
    HostListener hostOfJoiner (joiner);
    joiner.getConsoleGroup().choose (6);

    EXPECT_EQ (joiner.getConsoleGroup().getGroup(), 6);
    EXPECT_EQ (raw (joiner, typeID), 2.0f);
    EXPECT_EQ (raw (joiner, driveID), 5.0f);
    EXPECT_EQ (raw (joiner, outputID), -12.0f);
    EXPECT_EQ (raw (joiner, channelID), 9.0f);
    EXPECT_EQ (hostOfJoiner.gestureStarts[typeID], 1) << "taking the group's settings is a user edit";
    EXPECT_EQ (hostOfJoiner.gestureStarts[noiseID], 0) << "settings already equal are left alone";
    EXPECT_EQ (raw (first, outputID), 0.0f);

    // Leaving keeps the settings, and the group no longer reaches the instance.
    joiner.getConsoleGroup().choose (0);
    EXPECT_EQ (raw (joiner, typeID), 2.0f);
    userEdit (first, typeID, { 4.0f });
    EXPECT_EQ (raw (joiner, typeID), 2.0f);
    EXPECT_EQ (ConsoleGroup::countMembers (6), 1);

    // The last member leaving ends the group: the next to choose it keeps its own settings.
    first.getConsoleGroup().choose (0);
    EXPECT_EQ (ConsoleGroup::countMembers (6), 0);
    setParameter (later, typeID, 1.0f);
    later.getConsoleGroup().choose (6);
    EXPECT_EQ (raw (later, typeID), 1.0f);

    // Group numbers outside 1 to 8 mean no group.
    later.getConsoleGroup().choose (9);
    EXPECT_EQ (later.getConsoleGroup().getGroup(), 0);
}

TEST (ConsoleGroup, SpreadingPairsFollowsJoiningOrderAndWrapsAfterTheThirtySixth)
{
    constexpr int count = 40;
    auto p = makeProcessors (count);

    // Joined in the reverse of the order they were made in, each starting on pair 5.
    for (int i = count - 1; i >= 0; --i)
    {
        setParameter (*p[(size_t) i], channelID, 5.0f);
        p[(size_t) i]->getConsoleGroup().choose (2);
    }
    TalvoriAudioProcessor outsider;
    setParameter (outsider, channelID, 5.0f);
    HostListener hostOfLast (*p[0]);

    p[17]->getConsoleGroup().spreadChannelPairs();

    for (int i = 0; i < count; ++i)
    {
        const auto joined = count - 1 - i;
        EXPECT_EQ (raw (*p[(size_t) i], channelID), (float) (joined % 36)) << "member that joined " << joined;
    }
    EXPECT_EQ (raw (outsider, channelID), 5.0f);
    EXPECT_EQ (hostOfLast.gestureStarts[channelID], 1);
    EXPECT_EQ (hostOfLast.gestureEnds[channelID], 1);
}

TEST (ConsoleGroup, NextFreePairSkipsEveryPairInUseAndSaysWhenNoneIsFree)
{
    auto p = makeProcessors (4);
    for (int i = 0; i < 3; ++i)
    {
        setParameter (*p[(size_t) i], channelID, (float) std::array { 0, 1, 3 }[(size_t) i]);
        p[(size_t) i]->getConsoleGroup().choose (3);
    }
    auto& mover = *p[3];

    // In a group: its members' pairs.
    mover.getConsoleGroup().choose (3);
    EXPECT_EQ (mover.getConsoleGroup().moveToNextFreePair(), 2);
    EXPECT_EQ (raw (mover, channelID), 2.0f);

    // In no group: every other live instance's pair, grouped or not.
    mover.getConsoleGroup().choose (0);
    auto more = makeProcessors (2);
    setParameter (*more[0], channelID, 2.0f);
    setParameter (*more[1], channelID, 4.0f);
    setParameter (mover, channelID, 30.0f);
    EXPECT_EQ (mover.getConsoleGroup().moveToNextFreePair(), 5);

    // Every pair taken by others: nothing moves.
    auto rest = makeProcessors (36);
    for (int i = 0; i < 36; ++i)
        setParameter (*rest[(size_t) i], channelID, (float) i);
    setParameter (mover, channelID, 20.0f);
    EXPECT_EQ (mover.getConsoleGroup().moveToNextFreePair(), std::nullopt);
    EXPECT_EQ (raw (mover, channelID), 20.0f);
}

TEST (ConsoleGroup, TheGroupIsSavedOnlyWhenSetAndARestoredMemberKeepsItsOwnSettings)
{
    TalvoriAudioProcessor fresh, member, restored;
    const auto freshBytes = stateOf (fresh);

    // Joined and left again: exactly today's bytes.
    fresh.getConsoleGroup().choose (5);
    fresh.getConsoleGroup().choose (0);
    EXPECT_EQ (stateOf (fresh), freshBytes);

    setParameter (member, typeID, 3.0f);
    setParameter (member, driveID, 4.0f);
    member.getConsoleGroup().choose (7);
    const auto grouped = stateOf (member);
    EXPECT_TRUE (textOf (grouped).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS group=\"7\"><PARAM id=\"channel\""))
        << textOf (grouped);

    // The restored instance joins with its own settings, though the group's differ by now.
    userEdit (member, typeID, { 1.0f });
    HostListener hostOfRestored (restored);
    restore (restored, grouped);
    EXPECT_EQ (restored.getConsoleGroup().getGroup(), 7);
    EXPECT_EQ (raw (restored, typeID), 3.0f);
    EXPECT_EQ (raw (restored, driveID), 4.0f);
    EXPECT_EQ (hostOfRestored.gestureStarts[typeID], 0);
    EXPECT_EQ (stateOf (restored), grouped);

    // ...and is a member from then on.
    userEdit (member, typeID, { 2.0f });
    EXPECT_EQ (raw (restored, typeID), 2.0f);

    // A state without a group takes the instance out of its group; one naming no valid group
    // restores as no group, and the attribute is not written back.
    restore (restored, freshBytes);
    EXPECT_EQ (restored.getConsoleGroup().getGroup(), 0);

    const std::string children = "<PARAM id=\"drive\" value=\"2.0\"/>";
    for (const auto* text : { "0", "9", "-1", "03", "3x", " 3", "" })
    {
        SCOPED_TRACE (text);
        restore (restored, framedState ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS group=\"" + std::string (text)
                                        + "\">" + children + "</PARAMETERS>"));
        EXPECT_EQ (raw (restored, driveID), 2.0f);
        EXPECT_EQ (restored.getConsoleGroup().getGroup(), 0);
        EXPECT_FALSE (textOf (stateOf (restored)).contains ("group"));
        setParameter (restored, driveID, 0.0f);
    }
}

TEST (ConsoleGroup, AMemberDestroyedWhileASpreadRunsIsPassedOver)
{
    auto p = makeProcessors (4);
    for (auto& processor : p)
        processor->getConsoleGroup().choose (8);

    // A host that closes an instance from its listener while the change reaches the group.
    HostListener hostOfSecond (*p[1]);
    hostOfSecond.onGestureStart = [&]
    {
        p[2].reset();
        hostOfSecond.onGestureStart = nullptr;
    };

    auto* type = p[0]->getValueTreeState().getParameter (typeID);
    type->beginChangeGesture();
    type->setValueNotifyingHost (type->convertTo0to1 (2.0f));
    p[3].reset(); // and one in the middle of the gesture
    type->setValueNotifyingHost (type->convertTo0to1 (3.0f));
    type->endChangeGesture();

    EXPECT_EQ (raw (*p[1], typeID), 3.0f);
    EXPECT_EQ (hostOfSecond.gestureEnds[typeID], 1);
    EXPECT_EQ (ConsoleGroup::countMembers (8), 2);

    // The spreading member itself destroyed in the middle of its gesture: the others' gestures end.
    HostListener hostOfOther (*p[1]);
    auto* drive = p[0]->getValueTreeState().getParameter (driveID);
    drive->beginChangeGesture();
    drive->setValueNotifyingHost (0.5f);
    p[0].reset();
    EXPECT_EQ (hostOfOther.gestureStarts[driveID], 1);
    EXPECT_EQ (hostOfOther.gestureEnds[driveID], 1);
}

TEST (ConsoleGroup, InstancesComeJoinLeaveAndGoWhileAMemberSpreads)
{
    auto p = makeProcessors (3);
    for (auto& processor : p)
        processor->getConsoleGroup().choose (1);

    std::atomic<bool> running { true };
    std::atomic<int> cycles { 0 };

    // Hosts that make, restore, regroup and close instances on threads of their own.
    auto churn = [&] (unsigned seed)
    {
        std::mt19937 random (seed);
        while (running.load())
        {
            auto processors = makeProcessors (3);
            for (auto& processor : processors)
            {
                if (random() % 2 == 0)
                    processor->getConsoleGroup().choose (1);
                else
                    restore (*processor, stateOf (*p[0]));
            }
            processors[random() % 3]->getConsoleGroup().choose (0);
            (void) processors[0]->getConsoleGroup().moveToNextFreePair();
            ++cycles;
        }
    };
    std::thread first (churn, 3u), second (churn, 5u);

    for (int i = 0; i < 200 || cycles.load() < 20; ++i)
    {
        userEdit (*p[0], typeID, { (float) (i % 5), (float) ((i + 1) % 5) });
        if (i % 20 == 0)
            p[1]->getConsoleGroup().spreadChannelPairs();
    }

    running = false;
    first.join();
    second.join();

    EXPECT_EQ (raw (*p[1], typeID), raw (*p[0], typeID));
    EXPECT_EQ (raw (*p[2], typeID), raw (*p[0], typeID));
    EXPECT_EQ (ConsoleGroup::countMembers (1), 3);
}

} // namespace morvelle
