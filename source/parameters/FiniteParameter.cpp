/*
 * Wraps a framework parameter so that no NaN reaches it. Values that are NaN are dropped, and text
 * whose plain value is not finite keeps the current value. The constructor takes ownership of the
 * wrapped parameter and copies its name, label, category and flags into this parameter's own
 * attributes. The range comes from the held parameter; the other queries and setters pass through
 * to base().
 */
#include "FiniteParameter.h"

#include <cmath>

namespace morvelle
{

// framework must not be null. The base is built from its members before held takes ownership of
// it, so this initialiser order matters. If plainValueOfText_ is empty, text is converted without
// any check.
FiniteParameter::FiniteParameter (const juce::ParameterID& id,
                                  std::unique_ptr<juce::RangedAudioParameter> framework,
                                  std::function<float (const juce::String&)> plainValueOfText_)
    : RangedAudioParameter (id, framework->name,
                            juce::AudioProcessorParameterWithIDAttributes()
                                .withLabel (framework->label)
                                .withCategory (framework->category)
                                .withMeta (framework->isMetaParameter())
                                .withAutomatable (framework->isAutomatable())
                                .withInverted (framework->isOrientationInverted())),
      held (std::move (framework)),
      plainValueOfText (std::move (plainValueOfText_))
{
}

const juce::NormalisableRange<float>& FiniteParameter::getNormalisableRange() const { return held->getNormalisableRange(); }

float FiniteParameter::getValue() const { return base().getValue(); }

void FiniteParameter::setValue (float newValue)
{
    // Only NaN is dropped here; an infinity is still passed on to base().
    if (! std::isnan (newValue))
        base().setValue (newValue);
}

float FiniteParameter::getDefaultValue() const { return base().getDefaultValue(); }
juce::String FiniteParameter::getName (int maximumStringLength) const { return base().getName (maximumStringLength); }
juce::String FiniteParameter::getLabel() const { return base().getLabel(); }
int FiniteParameter::getNumSteps() const { return base().getNumSteps(); }
bool FiniteParameter::isDiscrete() const { return base().isDiscrete(); }
bool FiniteParameter::isBoolean() const { return base().isBoolean(); }

juce::String FiniteParameter::getText (float normalisedValue, int maximumStringLength) const
{
    return base().getText (normalisedValue, maximumStringLength);
}

float FiniteParameter::getValueForText (const juce::String& text) const
{
    // Text is read twice, first by plainValueOfText to check it and then by base(). For example,
    // text whose plain value is inf returns getValue(), so the parameter stays where it is.
    if (plainValueOfText != nullptr && ! std::isfinite (plainValueOfText (text)))
        return getValue();

    return base().getValueForText (text);
}

bool FiniteParameter::isOrientationInverted() const { return base().isOrientationInverted(); }
bool FiniteParameter::isAutomatable() const { return base().isAutomatable(); }
bool FiniteParameter::isMetaParameter() const { return base().isMetaParameter(); }
juce::AudioProcessorParameter::Category FiniteParameter::getCategory() const { return base().getCategory(); }
juce::String FiniteParameter::getCurrentValueAsText() const { return base().getCurrentValueAsText(); }
juce::StringArray FiniteParameter::getAllValueStrings() const { return base().getAllValueStrings(); }

} // namespace morvelle
