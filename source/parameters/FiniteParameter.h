#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace morvelle
{

// One of the framework's parameters, held and answered for, that never takes a value that
// is not a finite number. Modulators, scripts, controller mappings and damaged automation
// send NaN and infinities; the framework's parameters clamp with jlimit, which takes an
// infinite normalised value to an end of the range but lets NaN through into the sound and
// the saved project. The framework's parameter keeps every normalised value, snap, step
// count and text of its own: each call is passed to it, after the check where a value
// comes in.
//
// What this cannot stop: setValueNotifyingHost is not virtual, so it still hands the value
// it was given to the listeners. The formats' entry points stop non-finite values before
// they get here; a listener that must be safe reads getValue().
class FiniteParameter final : public juce::RangedAudioParameter
{
public:
    // `plainValueOfText` is how `framework` reads a text, in its own units (nullptr when
    // every text reads as a finite value, as a list's texts do).
    FiniteParameter (const juce::ParameterID& id,
                     std::unique_ptr<juce::RangedAudioParameter> framework,
                     std::function<float (const juce::String&)> plainValueOfText);

    // The framework's parameter itself, for tests that look at what only it has.
    const juce::RangedAudioParameter& framework() const noexcept { return *held; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    float getValue() const override;
    // NaN is ignored: the parameter keeps the value it has.
    void setValue (float newValue) override;
    float getDefaultValue() const override;

    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // A text that reads as a value that is not finite ("nan", "inf", "1e39") reads as the
    // current value.
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override;
    bool isMetaParameter() const override;
    Category getCategory() const override;
    juce::String getCurrentValueAsText() const override;
    juce::StringArray getAllValueStrings() const override;

private:
    // Through the base class: the framework's parameters make these private.
    juce::AudioProcessorParameter& base() const noexcept { return *held; }

    std::unique_ptr<juce::RangedAudioParameter> held;
    std::function<float (const juce::String&)> plainValueOfText;
};

} // namespace morvelle
