#include "EditorTestSupport.h"

#include <cstdlib>
#include <optional>

namespace morvelle
{

// The aligned mix in the editor: an item of the channel list's menu that turns it on and off,
// and "ALIGNED" under the mix knob's lettering while it is on.

namespace
{
    using namespace editor_test;
    using EditorAlignedMix = EditorFixture;

    std::optional<juce::PopupMenu::Item> alignedMixItem (juce::Component& view)
    {
        auto* list = dynamic_cast<ChannelList*> (findChannelBox (view));
        if (list == nullptr)
            return {};

        const auto menu = list->menuToShow();
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().text == "Aligned mix")
                return item.getItem();
        return {};
    }

    // The timer that looks at the setting a few times a second.
    void letTheBadgeCatchUp() { dispatchMessages (400); }

    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    }
}

TEST_F (EditorAlignedMix, ChannelListMenuTurnsItOnAndOffAndTheBadgeShowsIt)
{
    auto& view = openEditor();
    const auto badge = TalvoriAudioProcessorEditor::alignedMixBadgeBounds();
    EXPECT_TRUE (view.getLocalBounds().contains (badge));
    for (auto* child : view.getChildren())
        EXPECT_FALSE (child->getBounds().intersects (badge)) << child->getBounds().toString();

    letTheBadgeCatchUp();
    const auto off = snapshot (view);

    auto item = alignedMixItem (view);
    ASSERT_TRUE (item.has_value());
    EXPECT_TRUE (item->isEnabled);
    EXPECT_FALSE (item->isTicked);
    EXPECT_LE (item->itemID, 0) << "the item is no channel pair";
    EXPECT_EQ (findChannelBox (view)->getNumItems(), 36);

    item->action();
    EXPECT_TRUE (processor.isAlignedMix());
    EXPECT_TRUE (alignedMixItem (view)->isTicked);

    // Black lettering on a white box with a black outline, and nothing else changed.
    letTheBadgeCatchUp();
    const auto on = snapshot (view);
    EXPECT_TRUE (isNear (on.getPixelAt (badge.getX() + 3, badge.getY() + 3), juce::Colours::white, 2));
    EXPECT_LT (on.getPixelAt (badge.getX(), badge.getCentreY()).getBrightness(), 0.3f) << "black outline";
    int dark = 0;
    for (int y = badge.getY() + 3; y < badge.getBottom() - 3; ++y)
        for (int x = badge.getX() + 3; x < badge.getRight() - 3; ++x)
            dark += on.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (dark, 30) << "black lettering";
    EXPECT_EQ (differingPixels (on, off, view.getLocalBounds()), differingPixels (on, off, badge.expanded (1)));

    if (const auto* folder = std::getenv ("MORVELLE_EDITOR_SNAPSHOT_DIR"))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("aligned-mix-editor.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (on, out);
    }

    // Turned off elsewhere (a restored project): the faceplate as it was.
    processor.setAlignedMix (false);
    letTheBadgeCatchUp();
    EXPECT_EQ (differingPixels (snapshot (view), off, view.getLocalBounds()), 0);

    alignedMixItem (view)->action();
    EXPECT_TRUE (processor.isAlignedMix());
    alignedMixItem (view)->action();
    EXPECT_FALSE (processor.isAlignedMix());
}

} // namespace morvelle
