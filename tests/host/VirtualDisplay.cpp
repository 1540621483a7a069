#include "VirtualDisplay.h"

#include <cstdlib>
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvock::host
{

namespace
{
    // volatile, so the store is kept even though nothing reads it back.
    void* volatile keptOpenDisplay = nullptr;
}

void registerWindowManagerProperties()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    // The framework loads the X library at run time too, so this binary does not link it.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay != nullptr && internAtom != nullptr)
    {
        if (auto* display = openDisplay (nullptr))
        {
            // The properties the framework looks up without creating them. The connection stays
            // open for the life of the process: an X server that loses its last client resets
            // and forgets them.
            static constexpr const char* names[] {
                "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
                "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"
            };

            for (const auto* name : names)
                internAtom (display, name, 0);

            // Held where a leak checker can see it: the connection is kept on purpose.
            keptOpenDisplay = display;
        }
    }
}

juce::Image captureScreen (juce::Rectangle<int> area)
{
    if (std::getenv ("DISPLAY") == nullptr || area.isEmpty())
        return {};

    // Loaded at run time like the framework does; only the types come from the headers.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return {};

    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using DefaultRoot = Window (*) (Display*);
    using GetImage = XImage* (*) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    using Sync = int (*) (Display*, Bool);
    using ScreenSize = int (*) (Display*, int);

    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    const auto defaultRoot = reinterpret_cast<DefaultRoot> (dlsym (x11, "XDefaultRootWindow"));
    const auto getImage = reinterpret_cast<GetImage> (dlsym (x11, "XGetImage"));
    const auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
    const auto screenWidth = reinterpret_cast<ScreenSize> (dlsym (x11, "XDisplayWidth"));
    const auto screenHeight = reinterpret_cast<ScreenSize> (dlsym (x11, "XDisplayHeight"));

    if (openDisplay == nullptr || closeDisplay == nullptr || defaultRoot == nullptr || getImage == nullptr || sync == nullptr
        || screenWidth == nullptr || screenHeight == nullptr)
        return {};

    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return {};

    // An area reaching off the screen is an X error, which ends the process: refuse it instead.
    if (! juce::Rectangle<int> (screenWidth (display, 0), screenHeight (display, 0)).contains (area))
    {
        closeDisplay (display);
        return {};
    }

    sync (display, False);
    juce::Image result;

    // Without a compositor the root window's contents are what the windows on it last drew.
    if (auto* shot = getImage (display, defaultRoot (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                               (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = shot->f.get_pixel (shot, x, y);
                result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & shot->red_mask) >> 16),
                                                       (juce::uint8) ((pixel & shot->green_mask) >> 8),
                                                       (juce::uint8) (pixel & shot->blue_mask)));
            }
        shot->f.destroy_image (shot);
    }

    closeDisplay (display);
    return result;
}

} // namespace tarvock::host
