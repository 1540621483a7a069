#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "host/VirtualDisplay.h"

// The processor, its parameter tree and the editor expect an initialised framework with a message
// manager on the calling thread.
int main (int argc, char** argv)
{
    tarvock::host::registerWindowManagerProperties();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
