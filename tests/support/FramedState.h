#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace morvelle
{

// A state block around any text, as the plug-in frames its own ("VC2!", the text's
// length or `declaredLength`, the text, a zero byte): for tests that hand the restore
// texts the plug-in would never write.
inline juce::MemoryBlock framedState (std::string_view text, std::optional<int> declaredLength = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt (declaredLength.value_or ((int) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

} // namespace morvelle
