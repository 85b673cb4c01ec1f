#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

void installTolerantXErrorHandler();

// The calling thread becomes JUCE's message thread, as a host's main thread is.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
