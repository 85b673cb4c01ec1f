#include "ConsoleGroup.h"

#include "Parameters.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace morvelle
{

// An instance as the process-wide list holds it. The list keeps a link for as long as the
// instance lives; a spread keeps the links of its members for as long as it runs, so a member
// destroyed meanwhile leaves a link whose `member` is null rather than a dangling pointer.
struct ConsoleGroup::Link
{
    std::mutex lock;                // held while a change is applied to the member, and by retire()
    ConsoleGroup* member = nullptr; // null once retired; written under `lock`
    std::atomic<int> receiving { 0 }; // changes arriving from another member: not to be spread on

    // Written under the list's lock only.
    int group = 0;
    juce::uint64 joinOrder = 0;

    // Runs `apply` on the member while it lives; nothing once it is retired.
    template <typename Function>
    void ifAlive (Function&& apply)
    {
        const std::lock_guard<std::mutex> held (lock);
        if (member != nullptr)
            apply (*member);
    }

    // Runs `apply` on the member while it lives, as a change it receives and must not spread on.
    template <typename Function>
    void receiveIfAlive (Function&& apply)
    {
        ifAlive ([&] (ConsoleGroup& m) { asReceived (apply, m); });
    }

    // Runs `apply (args...)` with this member receiving: its own listeners let the change be.
    template <typename Function, typename... Args>
    void asReceived (Function&& apply, Args&&... args)
    {
        ++receiving;
        apply (std::forward<Args> (args)...);
        --receiving;
    }
};

namespace
{
    using Links = std::vector<std::shared_ptr<ConsoleGroup::Link>>;

    // Every live instance of the plug-in in this process (of this format: each binary has its own).
    class Registry
    {
    public:
        static Registry& instance()
        {
            static Registry registry;
            return registry;
        }

        void add (std::shared_ptr<ConsoleGroup::Link> link)
        {
            const std::lock_guard<std::mutex> held (lock);
            links.push_back (std::move (link));
        }

        void remove (const ConsoleGroup::Link* link)
        {
            const std::lock_guard<std::mutex> held (lock);
            links.erase (std::remove_if (links.begin(), links.end(), [link] (const auto& l) { return l.get() == link; }), links.end());
        }

        // Puts `link` into `group`; it joins at the end of the group's order unless it is in it already.
        void setGroup (ConsoleGroup::Link& link, int group)
        {
            const std::lock_guard<std::mutex> held (lock);
            if (link.group != group)
                link.joinOrder = ++joins;
            link.group = group;
        }

        // The members of `group` in the order they joined, leaving out `except`.
        Links membersOf (int group, const ConsoleGroup::Link* except) const
        {
            std::vector<std::pair<juce::uint64, std::shared_ptr<ConsoleGroup::Link>>> ordered;
            {
                const std::lock_guard<std::mutex> held (lock);
                for (const auto& link : links)
                    if (link->group == group && link.get() != except)
                        ordered.emplace_back (link->joinOrder, link);
            }
            std::sort (ordered.begin(), ordered.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

            Links members;
            for (auto& [order, link] : ordered)
                members.push_back (std::move (link));
            return members;
        }

        Links everyoneBut (const ConsoleGroup::Link* except) const
        {
            const std::lock_guard<std::mutex> held (lock);
            Links others;
            for (const auto& link : links)
                if (link.get() != except)
                    others.push_back (link);
            return others;
        }

        int count (int group) const
        {
            const std::lock_guard<std::mutex> held (lock);
            return (int) std::count_if (links.begin(), links.end(), [group] (const auto& l) { return l->group == group; });
        }

    private:
        mutable std::mutex lock;
        Links links;
        juce::uint64 joins = 0;
    };

    // The console-wide settings, in the order the parameter table lists them.
    constexpr auto linkedIDs = []
    {
        std::array<std::string_view, ConsoleGroup::numberOfLinkedSettings> ids {};
        size_t next = 0;
        for (const auto& facts : parameterTable)
            if (facts.linkedInConsoleGroup)
                ids[next++] = facts.id;
        return ids;
    }();

    bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }
}

// The members that take part in one gesture begun in this instance.
struct ConsoleGroup::Spread
{
    Links members;
};

ConsoleGroup::ConsoleGroup (juce::AudioProcessorValueTreeState& parameterSet)
    : parameters (parameterSet),
      link (std::make_shared<Link>())
{
    for (size_t i = 0; i < linked.size(); ++i)
    {
        linked[i] = parameters.getParameter (toJuceString (linkedIDs[i]));
        linked[i]->addListener (this);
    }

    link->member = this;
    Registry::instance().add (link);
}

ConsoleGroup::~ConsoleGroup()
{
    retire();

    for (auto* parameter : linked)
        parameter->removeListener (this);
}

void ConsoleGroup::retire()
{
    {
        const std::lock_guard<std::mutex> held (link->lock);
        if (link->member == nullptr)
            return;
        link->member = nullptr;
    }

    Registry::instance().remove (link.get());

    // A gesture this instance began is ended in the members it reached, so no host is left
    // waiting for its end.
    if (onMessageThread())
        for (size_t i = 0; i < openSpreads.size(); ++i)
            if (const auto spread = std::move (openSpreads[i]))
                for (const auto& member : spread->members)
                    member->ifAlive ([&] (ConsoleGroup& m) { m.linked[i]->endChangeGesture(); });
}

int ConsoleGroup::countMembers (int groupNumber) { return Registry::instance().count (groupNumber); }

void ConsoleGroup::choose (int groupNumber)
{
    groupNumber = juce::isPositiveAndNotGreaterThan (groupNumber, numberOfGroups) ? groupNumber : 0;
    if (groupNumber == group.load())
        return;

    const auto others = Registry::instance().membersOf (groupNumber, link.get());
    Registry::instance().setGroup (*link, groupNumber);
    group = groupNumber;

    if (groupNumber == 0)
        return;

    // The group's settings are those of its longest-standing member still alive.
    std::optional<std::array<float, numberOfLinkedSettings>> groupValues;
    for (const auto& other : others)
    {
        other->ifAlive ([&] (ConsoleGroup& m)
                        {
                            std::array<float, numberOfLinkedSettings> values {};
                            for (size_t i = 0; i < values.size(); ++i)
                                values[i] = m.linked[i]->getValue();
                            groupValues = values;
                        });
        if (groupValues)
            break;
    }

    if (groupValues)
        for (size_t i = 0; i < linked.size(); ++i)
            if (linked[i]->getValue() != (*groupValues)[i])
                setAsOwnGesture (toJuceString (linkedIDs[i]), (*groupValues)[i]);
}

void ConsoleGroup::restore (int groupNumber)
{
    groupNumber = juce::isPositiveAndNotGreaterThan (groupNumber, numberOfGroups) ? groupNumber : 0;
    Registry::instance().setGroup (*link, groupNumber);
    group = groupNumber;
}

void ConsoleGroup::spreadChannelPairs()
{
    const auto groupNumber = group.load();
    if (groupNumber == 0)
        return;

    const auto members = Registry::instance().membersOf (groupNumber, nullptr);
    int pair = 0;

    for (const auto& member : members)
    {
        bool alive = false;
        const auto value = parameters.getParameter (channelID)->convertTo0to1 ((float) (pair % numberOfPairs));
        member->ifAlive ([&] (ConsoleGroup& m)
                         {
                             alive = true;
                             if (m.parameters.getParameter (channelID)->getValue() != value)
                                 m.setAsOwnGesture (channelID, value);
                         });
        pair += alive ? 1 : 0;
    }
}

std::optional<int> ConsoleGroup::moveToNextFreePair()
{
    const auto groupNumber = group.load();
    const auto others = groupNumber == 0 ? Registry::instance().everyoneBut (link.get())
                                         : Registry::instance().membersOf (groupNumber, link.get());

    std::bitset<numberOfPairs> used;
    for (const auto& other : others)
        other->ifAlive ([&] (ConsoleGroup& m)
                        {
                            const auto pair = (int) m.parameters.getRawParameterValue (channelID)->load();
                            if (juce::isPositiveAndBelow (pair, numberOfPairs))
                                used.set ((size_t) pair);
                        });

    for (int pair = 0; pair < numberOfPairs; ++pair)
    {
        if (used.test ((size_t) pair))
            continue;

        auto* channel = parameters.getParameter (channelID);
        const auto value = channel->convertTo0to1 ((float) pair);
        if (channel->getValue() != value)
            setAsOwnGesture (channelID, value);
        return pair;
    }

    return {};
}

void ConsoleGroup::setAsOwnGesture (const juce::String& parameterID, float normalisedValue)
{
    auto* parameter = parameters.getParameter (parameterID);
    link->asReceived ([&]
                      {
                          parameter->beginChangeGesture();
                          parameter->setValueNotifyingHost (normalisedValue);
                          parameter->endChangeGesture();
                      });
}

void ConsoleGroup::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Gestures of the editor run on the message thread; one that a spread began here is not ours.
    if (! onMessageThread() || link->receiving.load() > 0)
        return;

    for (size_t i = 0; i < linked.size(); ++i)
    {
        if (linked[i]->getParameterIndex() != parameterIndex)
            continue;

        if (gestureIsStarting)
        {
            const auto groupNumber = group.load();
            if (groupNumber == 0)
                return;

            auto spread = std::make_unique<Spread>();
            spread->members = Registry::instance().membersOf (groupNumber, link.get());
            for (const auto& member : spread->members)
                member->receiveIfAlive ([&] (ConsoleGroup& m) { m.linked[i]->beginChangeGesture(); });
            openSpreads[i] = std::move (spread);
        }
        else if (const auto spread = std::move (openSpreads[i]))
        {
            for (const auto& member : spread->members)
                member->receiveIfAlive ([&] (ConsoleGroup& m) { m.linked[i]->endChangeGesture(); });
        }
        return;
    }
}

void ConsoleGroup::parameterValueChanged (int parameterIndex, float newValue)
{
    // Host automation reaches the processor on the audio thread too: nothing here for it.
    if (! onMessageThread() || link->receiving.load() > 0)
        return;

    for (size_t i = 0; i < linked.size(); ++i)
    {
        if (linked[i]->getParameterIndex() != parameterIndex)
            continue;

        // Only a change inside a gesture this instance began spreads. The members are copied: a
        // host that destroys this instance from a listener must not pull the list away mid-loop.
        if (openSpreads[i] == nullptr)
            return;

        // NaN still reaches the listeners, though the parameter refused it and kept its
        // own value: nothing changed, so nothing spreads.
        if (std::isnan (newValue))
            return;

        const auto members = openSpreads[i]->members;
        for (const auto& member : members)
            member->receiveIfAlive ([&] (ConsoleGroup& m) { m.linked[i]->setValueNotifyingHost (newValue); });
        return;
    }
}

} // namespace morvelle
