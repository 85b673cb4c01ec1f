#pragma once

// What the plug-in accepts from a host, in one place for both of its formats.
namespace morvelle::HostLimits
{

// The longest block the framework is prepared for. A host may announce more (an offline
// render, or a host that sends its whole buffer size, up to INT32_MAX); such blocks are
// processed in pieces of this length. Preparing costs about 104 floats per sample of block
// length, most of it the four oversamplers' buffers, so this bound keeps an instance's block
// memory under 7 MB however large a size the host announces.
inline constexpr int maximumBlockSamples = 16384;

// Block lengths a host may announce: a maximum of 0 or less is refused, anything above
// maximumBlockSamples is prepared as maximumBlockSamples.
constexpr int preparedBlockSamples (long long announced) noexcept
{
    return announced > maximumBlockSamples ? maximumBlockSamples : (int) announced;
}

// The editor's scale factors: a host's factor outside this range, or not a number, is
// ignored. Displays run from 1 to 4 times; the margins are for hosts that multiply
// their own zoom in.
inline constexpr float minimumEditorScale = 0.25f;
inline constexpr float maximumEditorScale = 8.0f;

} // namespace morvelle::HostLimits
