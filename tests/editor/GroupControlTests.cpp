/*
 * Tests the console-group parts of the editor: the group submenu of the channel list, and the
 * badge drawn in a fixed patch of sky. The processors within one test share group state, so one of
 * them joining or leaving shows up in this editor's menu and badge. Menu items are read by walking
 * the list's menu and are run through their actions. The badge is checked in component snapshots
 * taken after the editor's timer has had time to repaint.
 */
#include "EditorTestSupport.h"

#include <cstdlib>

namespace morvelle
{

// The console group in the editor: the submenu at the end of the channel list, and the badge
// beside the list that shows the group and how many instances are in it.

namespace
{
    using namespace editor_test;
    using EditorGroupControls = EditorFixture;

    // The group's submenu as the channel list opens it, item by item.
    std::vector<juce::PopupMenu::Item> groupItems (juce::Component& view)
    {
        // Returns an empty list when no ChannelList sits at the channel box's bounds, so callers
        // fail on counts rather than crash.
        auto* list = dynamic_cast<ChannelList*> (findChannelBox (view));
        if (list == nullptr)
            return {};

        const auto menu = list->menuToShow();
        std::vector<juce::PopupMenu::Item> items;
        // Collects every non-separator item of every submenu, in order; top-level items are the
        // channel pairs and are skipped.
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator sub (*item.getItem().subMenu); sub.next();)
                    if (! sub.getItem().isSeparator)
                        items.push_back (sub.getItem());
        return items;
    }

    void choose (juce::Component& view, const juce::String& text)
    {
        for (const auto& item : groupItems (view))
            if (item.text == text)
            {
                // An ASSERT inside a void helper ends only this call, not the test.
                ASSERT_TRUE (item.isEnabled) << text;
                item.action();
                return;
            }
        FAIL() << "no item " << text;
    }

    int notSkyIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isSkyBlue (image.getPixelAt (x, y)) ? 0 : 1;
        return count;
    }

    int darkIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
        return count;
    }

    // The timer that looks at the group a few times a second.
    void letTheBadgeCatchUp() { dispatchMessages (400); }
}

TEST_F (EditorGroupControls, BadgeSitsInClearSkyClearOfEveryControlAndShowsOnlyInAGroup)
{
    auto& view = openEditor();
    const auto badge = TalvoriAudioProcessorEditor::groupBadgeBounds();

    // No control may overlap the badge area.
    for (auto* child : view.getChildren())
        EXPECT_FALSE (child->getBounds().intersects (badge)) << child->getBounds().toString();

    // In no group nothing is drawn there: the place is plain sky.
    letTheBadgeCatchUp();
    // A 4-pixel margin around the badge must be sky too, so nothing spills past its bounds.
    EXPECT_EQ (notSkyIn (snapshot (view), badge.expanded (4)), 0);

    TalvoriAudioProcessor second, third;
    // Three instances join group 3, so the badge has a count to show.
    second.getConsoleGroup().choose (3);
    third.getConsoleGroup().choose (3);
    processor.getConsoleGroup().choose (3);
    letTheBadgeCatchUp();

    const auto shown = snapshot (view);
    // Inside the badge there must be a white fill three pixels in, a dark outline at the left
    // edge, and more than 40 dark pixels in the middle for the lettering.
    EXPECT_TRUE (isNear (shown.getPixelAt (badge.getX() + 3, badge.getY() + 3), juce::Colours::white, 2));
    EXPECT_LT (shown.getPixelAt (badge.getX(), badge.getCentreY()).getBrightness(), 0.3f) << "black outline";
    EXPECT_GT (darkIn (shown, badge.reduced (4)), 40) << "black lettering";

    if (const auto* folder = std::getenv ("MORVELLE_EDITOR_SNAPSHOT_DIR"))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("groups-editor.png"));
        // Rewinding and truncating replace any older file of the same name rather than writing
        // over only its start.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (shown, out);
    }

    // The count follows instances that leave, with no action in this editor.
    const auto beforeLeaving = shown.getClippedImage (badge).createCopy();
    // Another instance leaving changes the count, and the badge must redraw without any input to
    // this editor.
    third.getConsoleGroup().choose (0);
    letTheBadgeCatchUp();
    const auto afterLeaving = snapshot (view).getClippedImage (badge);
    int changed = 0;
    for (int y = 0; y < badge.getHeight(); ++y)
        for (int x = 0; x < badge.getWidth(); ++x)
            changed += beforeLeaving.getPixelAt (x, y) != afterLeaving.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 0);

    // Once this instance leaves, the area must be plain sky again.
    processor.getConsoleGroup().choose (0);
    letTheBadgeCatchUp();
    EXPECT_EQ (notSkyIn (snapshot (view), badge.expanded (4)), 0);
}

TEST_F (EditorGroupControls, ChannelListMenuChoosesTheGroupAndOffersBothActions)
{
    // The member sets group 2's settings, type 3 and channel 0, before this processor joins.
    TalvoriAudioProcessor member;
    setParameter (member, typeID, 3.0f);
    setParameter (member, channelID, 0.0f);
    member.getConsoleGroup().choose (2);
    setParameter (processor, channelID, 0.0f);

    auto& view = openEditor();
    auto items = groupItems (view);
    // "No group", eight groups, and then two actions.
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[0].text, "No group");
    EXPECT_TRUE (items[0].isTicked);
    EXPECT_EQ (items[1].text, "Group 1");
    // A group with members shows their count in brackets; empty groups show none.
    EXPECT_EQ (items[2].text, "Group 2 (1)");
    EXPECT_EQ (items[8].text, "Group 8");
    // Item 9 stays disabled while this instance is in no group.
    EXPECT_FALSE (items[9].isEnabled) << "no group to give pairs to";
    for (const auto& item : items)
        EXPECT_LE (item.itemID, 0) << item.text << ": a group item is no channel pair";
    EXPECT_EQ (findChannelBox (view)->getNumItems(), 36);

    choose (view, "Group 2 (1)");
    EXPECT_EQ (processor.getConsoleGroup().getGroup(), 2);
    EXPECT_EQ (rawValue (processor, typeID), 3.0f) << "joining takes the group's settings";

    items = groupItems (view);
    EXPECT_EQ (items[2].text, "Group 2 (2)");
    EXPECT_TRUE (items[2].isTicked);
    EXPECT_FALSE (items[0].isTicked);

    // Both instances sit on pair 0; the member keeps it and this processor moves to pair 1.
    choose (view, "Give each member its own pair");
    EXPECT_EQ (rawValue (member, channelID), 0.0f);
    EXPECT_EQ (rawValue (processor, channelID), 1.0f);

    setParameter (processor, channelID, 0.0f);
    // The member still holds pair 0, so the next free pair is 1.
    choose (view, "Move to the next free pair");
    EXPECT_EQ (rawValue (processor, channelID), 1.0f);

    // With every pair in use, the badge says so, in a group or not.
    choose (view, "No group");
    std::vector<std::unique_ptr<TalvoriAudioProcessor>> everyPair;
    // 36 more instances fill pairs 0 to 35.
    for (int pair = 0; pair < 36; ++pair)
    {
        everyPair.push_back (std::make_unique<TalvoriAudioProcessor>());
        setParameter (*everyPair.back(), channelID, (float) pair);
    }
    // No pair is free, so the channel stays at 1.
    choose (view, "Move to the next free pair");
    EXPECT_EQ (rawValue (processor, channelID), 1.0f);
    letTheBadgeCatchUp();
    // Outside any group, the badge still shows dark lettering once every pair is taken.
    EXPECT_GT (darkIn (snapshot (view), TalvoriAudioProcessorEditor::groupBadgeBounds()), 40);
}

} // namespace morvelle
