#include "ui/display_connection.hpp"

#include <SDL.h>

#include <cstring>

// After every other header: the window-system information brings in Xlib's macros.
#include <SDL_syswm.h>

std::optional<int> x11_display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0 || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    return ConnectionNumber(info.info.x11.display);
}
