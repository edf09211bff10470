// Windows: the dialer application's main window is found by title alone and
// posted WM_QUIT, which ends its message loop; nothing waits for it.
#include "core/dialer/windowcloser.h"

#include <qt_windows.h>

namespace {

class Win32WindowCloser final : public WindowCloser
{
public:
    int CloseFirstWindowTitled(const QStringList &titles) noexcept override
    {
        for (int i = 0; i < titles.size(); ++i) {
            // The wide form matches the title whatever the system's code page.
            const std::wstring title = titles.at(i).toStdWString();
            if (HWND window = FindWindowW(nullptr, title.c_str())) {
                PostMessageW(window, WM_QUIT, 0, 0);
                return i;
            }
        }
        return -1;
    }
};

} // namespace

std::shared_ptr<WindowCloser> CreateSystemWindowCloser()
{
    return std::make_shared<Win32WindowCloser>();
}
