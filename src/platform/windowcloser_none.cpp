/*
 * Window closer for systems without window lookup: CloseFirstWindowTitled always returns -1,
 * meaning no window was found.
 */
#include "platform/windowcloser.h"

namespace {

class NoWindowCloser final : public WindowCloser
{
public:
    int CloseFirstWindowTitled(const QStringList &) noexcept override { return -1; }
};

} // namespace

std::shared_ptr<WindowCloser> CreateSystemWindowCloser()
{
    return std::make_shared<NoWindowCloser>();
}
