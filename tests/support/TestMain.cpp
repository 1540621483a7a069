#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if TARVOCK_PREPARE_VIRTUAL_DISPLAY
 #include "host/VirtualDisplay.h"
#endif

// The processor, its parameter tree and the editor expect an initialised framework with a message
// manager on the calling thread.
int main (int argc, char** argv)
{
   #if TARVOCK_PREPARE_VIRTUAL_DISPLAY
    // The editor's keyboard checks open windows, which a bare virtual display must be ready for
    // before the framework first talks to it.
    tarvock::host::registerWindowManagerProperties();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
