/*
 * Hands out a shared NoWindowCloser as this build's system window closer.
 */
#include "core/dialer/windowcloser.h"

std::shared_ptr<WindowCloser> CreateSystemWindowCloser()
{
    return std::make_shared<NoWindowCloser>();
}
