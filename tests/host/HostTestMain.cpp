#include "PluginHost.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The LV2 host searches ~/.lv2 before any path it is given and ignores later copies of a
    // plug-in it has already seen, so an installed Tarvock would shadow the one just built.
    // A private, empty home folder keeps the test on the build tree's bundles.
    const juce::File home (TARVOCK_HOST_TEST_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    tarvock::host::registerWindowManagerProperties();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);

    tarvock::host::PluginHost host;
    return RUN_ALL_TESTS();
}
