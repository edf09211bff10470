// Start-up time of the program on a real X server: from exec to the main
// window mapped (its title begins with "Parlivre"), median of runs. Run under
// a window manager, e.g. in an Xvfb with openbox (bench/startup.sh does it):
//   bench_startup PROGRAM_FOLDER [runs]
// PROGRAM_FOLDER holds parlivre and the book (List.dat) to open; the program
// is killed once mapped and its lock removed, so every run starts alike.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string windowName(xcb_connection_t *c, xcb_window_t w)
{
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, cookie, nullptr);
    std::string name;
    if (r) {
        name.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        free(r);
    }
    return name;
}

// Milliseconds from exec to the map of the main window; -1 on a time-out.
double oneRun(xcb_connection_t *c, xcb_window_t root, const std::string &folder)
{
    const std::string exe = folder + "/parlivre";
    char arg0[] = "parlivre";
    char arg1[] = "NOSPLASH";
    char *argv[] = {arg0, arg1, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (chdir(folder.c_str()) != 0)
        return -1;
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);

    std::set<xcb_window_t> watched;
    double ms = -1;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (ms < 0) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > 30)
                break;
            ::poll(&pfd, 1, 100);
            continue;
        }
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *ce = reinterpret_cast<xcb_create_notify_event_t *>(e);
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, ce->window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(c);
            watched.insert(ce->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *me = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (watched.count(me->window) && windowName(c, me->window).rfind("Parlivre", 0) == 0)
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        free(e);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The killed program's lock would be found stale at the next start.
    std::system(("rm -f '" + folder + "'/.*.lock").c_str());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup PROGRAM_FOLDER [runs]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    oneRun(c, root, folder); // warms the file cache
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const double ms = oneRun(c, root, folder);
        if (ms < 0) {
            std::fprintf(stderr, "the main window never showed\n");
            return 1;
        }
        v.push_back(ms);
    }
    std::sort(v.begin(), v.end());
    std::printf("%s: exec to main window mapped, median of %d: %.0f ms (min %.0f, max %.0f)\n", folder.c_str(), runs,
                v[v.size() / 2], v.front(), v.back());
    xcb_disconnect(c);
    return 0;
}
