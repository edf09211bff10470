#pragma once
// The window system's side of ending the system dialer application: find a
// top-level window by its exact title and ask it to close, without waiting.
// Windows: FindWindow + WM_QUIT. X11: through Qt's own xcb connection, one
// pass over the top-level windows per call. Elsewhere (Wayland, offscreen,
// other systems): nothing is found.
#include "dialer/tapidial.h"

#include <memory>

std::shared_ptr<WindowCloser> CreateSystemWindowCloser();
