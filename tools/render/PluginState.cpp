/*
 * Reads and replaces the plug-in's component state through a hosted instance. It wraps and unwraps
 * the framing of JUCE's VST3 host: the component bytes sit base64-encoded in an IComponent child
 * of a VST3PluginState element, which is stored with copyXmlToBinary. save extracts the component
 * bytes and restore frames them and hands them back; load and setAlignedMix build on both.
 * StateBlock parses and writes the plug-in's own document inside those bytes. A file is accepted
 * only when its document element has the same tag as the instance's current state.
 */
#include "PluginState.h"

#include "RenderError.h"
#include "StateBlock.h"

namespace morvelle
{

namespace PluginState
{
    namespace
    {
        // JUCE's VST3 host frames the component's state as base64 inside its own document.
        const juce::Identifier hostStateTag { "VST3PluginState" }, componentTag { "IComponent" };

        juce::MemoryBlock componentStateFrom (const juce::XmlElement& hostState)
        {
            juce::MemoryBlock component;

            // A missing IComponent child leaves the returned block empty.
            if (auto* element = hostState.getChildByName (componentTag))
                component.fromBase64Encoding (element->getAllSubText());

            return component;
        }

        std::unique_ptr<juce::XmlElement> documentElementOf (const juce::MemoryBlock& block)
        {
            // StateBlock::read takes an int length, so sizes beyond the int maximum are clamped
            // rather than wrapped.
            return StateBlock::read (block.getData(), (int) juce::jmin (block.getSize(), (size_t) 0x7fffffff));
        }

        // Hands the component's state to the instance as JUCE's VST3 host frames it.
        void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
        {
            juce::XmlElement hostState (hostStateTag);
            hostState.createNewChildElement (componentTag)->addTextElement (component.toBase64Encoding());

            juce::MemoryBlock framed;
            juce::AudioProcessor::copyXmlToBinary (hostState, framed);
            instance.setStateInformation (framed.getData(), (int) framed.getSize());
        }
    }

    juce::MemoryBlock save (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);

        // When the host's state is not framed XML, save returns an empty block.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            return componentStateFrom (*xml);

        return {};
    }

    void load (juce::AudioPluginInstance& instance, const juce::File& file)
    {
        const auto name = file.getFullPathName();

        if (! file.existsAsFile())
            throw RenderError ("cannot read state file " + name + ": "
                               + (file.isDirectory() ? "it is a directory" : "no such file"));

        // A lambda, so the size check and the tag check throw the same message.
        const auto foreign = [&] { return RenderError (name + " is not a state of Morvelle Analog Console"); };

        // A state holds seven values; anything this large is some other file.
        if (file.getSize() > 16 * 1024 * 1024)
            throw foreign();

        juce::MemoryBlock component;

        if (! file.loadFileAsData (component))
            throw RenderError ("cannot read state file " + name + ": permission denied or read error");

        // The document element that the plug-in itself would find and accept: the same
        // tag as the state of a fresh instance.
        auto document = documentElementOf (component);

        // A framed file is unwrapped once: the component is taken from its base64 child and parsed
        // again.
        if (document != nullptr && document->hasTagName (hostStateTag))
        {
            component = componentStateFrom (*document);
            document = documentElementOf (component);
        }

        // The expected tag comes from the instance's current state, not from a fixed string.
        const auto ownDocument = documentElementOf (save (instance));

        if (document == nullptr || ownDocument == nullptr || document->getTagName() != ownDocument->getTagName())
            throw foreign();

        // The file's own component bytes are handed over unchanged, not a re-serialised copy of
        // the parsed document.
        restore (instance, component);
    }

    void setAlignedMix (juce::AudioPluginInstance& instance, bool on)
    {
        const auto component = save (instance);
        const auto document = documentElementOf (component);

        if (document == nullptr)
            throw RenderError ("the plug-in's state cannot be read, so the aligned mix cannot be set");

        auto tree = juce::ValueTree::fromXml (*document);
        StateBlock::takeAlignedMix (tree);
        StateBlock::writeAlignedMix (tree, on);

        juce::MemoryBlock changed;
        // The plug-in's document is rewritten from the edited tree, and the wrapper's trailing
        // bytes are appended after it.
        StateBlock::write (*tree.createXml(), changed);

        // What the wrapper keeps after the plug-in's own block (its length follows the magic)
        // stays as it was.
        const auto textLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        // ownSize is derived from the text length stored at byte offset 4; any bytes of
        // `component` beyond it form the wrapper's trailer.
        const auto ownSize = (size_t) textLength + 9;
        if (ownSize < component.getSize())
            changed.append (static_cast<const char*> (component.getData()) + ownSize, component.getSize() - ownSize);

        restore (instance, changed);
    }

    bool isAlignedMix (juce::AudioPluginInstance& instance)
    {
        const auto document = documentElementOf (save (instance));
        auto tree = document != nullptr ? juce::ValueTree::fromXml (*document) : juce::ValueTree();
        // A state that cannot be read counts as aligned mix off rather than raising an error.
        return tree.isValid() && StateBlock::takeAlignedMix (tree);
    }
}

} // namespace morvelle
