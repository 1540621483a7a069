#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarvock::host
{

/** On a bare virtual display (xvfb-run, no window manager) the window properties a window
    manager would have registered do not exist yet, and the framework's windowing code, finding
    them missing, sends requests the X server rejects; without an X error handler of a desktop
    application that ends the process. Registering them first gives editors the display a DAW's
    desktop always has. Does nothing without a display. Call before the framework starts. */
void registerWindowManagerProperties();

/** What the display shows in an area of the screen (physical pixels), read back from the X
    server; an invalid image without a display. */
juce::Image captureScreen (juce::Rectangle<int> area);

} // namespace tarvock::host
