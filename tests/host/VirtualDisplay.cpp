#include "VirtualDisplay.h"

#include <cstdlib>
#include <dlfcn.h>

namespace tarvock::host
{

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
        }
    }
}

} // namespace tarvock::host
