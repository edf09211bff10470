#pragma once
// The window system's side of ending the system dialer application: find a
// top-level window by its exact title and ask it to close, without waiting.
// Windows: FindWindow + WM_QUIT. X11: through Qt's own xcb connection, one
// pass over the top-level windows per call. Elsewhere (Wayland, offscreen,
// other systems): nothing is found.
//
// Qt Core only: the dialer component of the core holds a WindowCloser; the
// platform layer makes the system's one.
#include <QStringList>
#include <memory>

class WindowCloser
{
public:
    virtual ~WindowCloser() = default;
    // Looks at the top-level windows once and asks the first window titled
    // exactly titles[0], else titles[1], ... to close, without waiting.
    // Returns the index of the title whose window was asked, -1 when none
    // was found. Never throws.
    virtual int CloseFirstWindowTitled(const QStringList &titles) noexcept = 0;
};

// Finds nothing: where the window system offers no way, and until a real
// closer is set.
class NoWindowCloser final : public WindowCloser
{
public:
    int CloseFirstWindowTitled(const QStringList &) noexcept override { return -1; }
};

// The closer of the window system the program runs on.
std::shared_ptr<WindowCloser> CreateSystemWindowCloser();
