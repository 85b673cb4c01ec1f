// A restore's memory is bounded by the block it reads: a damaged or hostile project can
// neither make the host allocate without limit nor end it when an allocation fails.
#include "AllocationCounter.h"
#include "FramedState.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

namespace morvelle
{

namespace
{
    std::string parameters (const std::string& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"drive\" value=\"5\"/>" + children + "</PARAMETERS>";
    }

    std::string repeated (const std::string& piece, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    }

    juce::MemoryBlock saved (TalvoriAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

// The most memory a restore may hold at once: a multiple of the block, plus what restoring
// the smallest state takes anyway. The multiple is set by the tree: the smallest element
// ("<a/>", four bytes) takes about a hundred bytes as a node.
constexpr long long bytesPerBlockByte = 32, bytesForAnyRestore = 64 * 1024;

TEST (RestoreMemory, ARestoreAllocatesAtMostAFixedMultipleOfTheBlock)
{
    juce::MemoryBlock binary (30000);
    for (size_t i = 0; i < binary.getSize(); ++i)
        binary[i] = (char) (i * 7);

    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "a typical state", parameters ("") },
        { "a binary attribute sized 2^64 - 5", parameters ("<NOTE base64:blob=\"-5.AAAA\"/>") },
        { "a binary attribute sized in 30 digits", parameters ("<NOTE base64:blob=\"" + std::string (30, '9') + ".AAAA\"/>") },
        { "a binary attribute sized 2 GB", parameters ("<NOTE base64:blob=\"2000000000.AAAA\"/>") },
        { "a whole binary attribute of 30 kB", parameters ("<NOTE base64:blob=\"" + binary.toBase64Encoding().toStdString() + "\"/>") },
        { "ten thousand children", parameters (repeated ("<NOTE a=\"1\"/>", 10000)) },
        { "thirty thousand of the smallest children", parameters (repeated ("<a/>", 30000)) },
        { "nested children", parameters (repeated ("<a><b/><c/></a>", 3000)) },
        { "a long attribute", parameters ("<NOTE a=\"" + std::string (60000, 'x') + "\"/>") },
        { "many references", parameters ("<NOTE a=\"" + repeated ("&#127899;&amp;", 4000) + "\"/>") },
        { "references as earlier releases wrote them", parameters ("<NOTE a=\"" + repeated ("&#12;", 8000) + "\"/>") },
        { "sixty-four levels", "<PARAMETERS>" + repeated ("<a>", 63) + repeated ("</a>", 63) + "</PARAMETERS>" },
    };

    TalvoriAudioProcessor processor;
    const auto warmUp = framedState (parameters (""));
    processor.setStateInformation (warmUp.getData(), (int) warmUp.getSize());

    for (const auto& c : cases)
    {
        const auto block = framedState (c.text);
        AllocationCounter::start();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        AllocationCounter::stop();

        const auto bound = bytesPerBlockByte * (long long) block.getSize() + bytesForAnyRestore;
        EXPECT_LE (AllocationCounter::peakBytes(), bound) << c.name << " (" << block.getSize() << " bytes)";
    }
}

TEST (RestoreMemory, AnAllocationFailingInsideARestoreLeavesTheStateAsItWas)
{
    // Every piece of this state is small except one long text.
    const auto block = framedState (parameters ("<NOTE a=\"" + std::string (20000, 'x') + "\"/>"));

    TalvoriAudioProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize()); // the parser now has room for it
    auto* drive = processor.getValueTreeState().getParameter (driveID);
    drive->setValueNotifyingHost (drive->convertTo0to1 (3.0f));
    const auto before = saved (processor);

    AllocationCounter::start();
    AllocationCounter::failRequestsAbove (4096);
    EXPECT_THROW (StateBlock::readTree (block.getData(), (int) block.getSize(), "PARAMETERS"), std::bad_alloc);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    AllocationCounter::stop();

    EXPECT_EQ (saved (processor), before);
    EXPECT_EQ (processor.getValueTreeState().getRawParameterValue (driveID)->load(), 3.0f);
}

} // namespace morvelle
