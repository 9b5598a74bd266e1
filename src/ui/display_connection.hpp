#pragma once
// The X display under the window, for the window's own wait on it.
#include <optional>

struct SDL_Window;

// The descriptor of the connection to the X display `window` is on; none when SDL draws
// through another video system.
std::optional<int> x11_display_connection(SDL_Window* window);
