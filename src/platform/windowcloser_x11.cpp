// X11: the dialer application's window is looked up among the top-level
// windows through Qt's own xcb connection and asked to close. The search is
// one pass per call with its requests sent in batches (a reply is waited for
// only after the whole batch is out), because it runs for every list row
// drawn. Nothing waits for the other application.
#include "platform/windowcloser.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const noexcept { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

// Replies of checked requests carry their errors; a window that vanished in
// the meantime simply gives no reply.
template <typename T>
XReply<T> take(T *reply, xcb_generic_error_t *error)
{
    std::free(error);
    return XReply<T>(reply);
}

XReply<xcb_get_property_reply_t> propertyReply(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t *e = nullptr;
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, cookie, &e);
    return take(r, e);
}

XReply<xcb_query_tree_reply_t> treeReply(xcb_connection_t *c, xcb_query_tree_cookie_t cookie)
{
    xcb_generic_error_t *e = nullptr;
    xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, cookie, &e);
    return take(r, e);
}

enum AtomId {
    NetSupportingWmCheck,
    NetSupported,
    NetClientList,
    NetClientListStacking,
    NetCloseWindow,
    NetWmName,
    Utf8String,
    CompoundText,
    WmProtocols,
    WmDeleteWindow,
    AtomCount
};

const char *const AtomNames[AtomCount] = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
    "_NET_CLOSE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
};

// Atoms live as long as the server; they are interned once per connection.
struct Atoms
{
    xcb_connection_t *connection = nullptr;
    std::array<xcb_atom_t, AtomCount> id{};
};

const Atoms &atomsFor(xcb_connection_t *c)
{
    static Atoms atoms;
    if (atoms.connection == c)
        return atoms;
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        xcb_generic_error_t *e = nullptr;
        XReply<xcb_intern_atom_reply_t> r = take(xcb_intern_atom_reply(c, cookies[i], &e), e);
        atoms.id[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    atoms.connection = c;
    return atoms;
}

// Longest title worth reading, in 32-bit units: longer ones match none of the
// titles looked for.
constexpr uint32_t TitleLongs = 32;
constexpr uint32_t ListLongs = 1u << 16;

std::vector<xcb_window_t> windowList(const xcb_get_property_reply_t *r)
{
    if (!r || r->format != 32 || r->type != XCB_ATOM_WINDOW)
        return {};
    const auto *w = static_cast<const xcb_window_t *>(xcb_get_property_value(r));
    return std::vector<xcb_window_t>(w, w + xcb_get_property_value_length(r) / 4);
}

bool holdsAtom(const xcb_get_property_reply_t *r, xcb_atom_t atom)
{
    if (!r || r->format != 32 || r->type != XCB_ATOM_ATOM || atom == XCB_ATOM_NONE)
        return false;
    const auto *a = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    for (int i = 0; i < n; ++i)
        if (a[i] == atom)
            return true;
    return false;
}

// COMPOUND_TEXT starts with ASCII on the left half and Latin-1 on the right
// half; a text that designates any other character set matches no title.
bool decodeCompoundText(const QByteArray &bytes, QString *text)
{
    QByteArray latin1;
    latin1.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            const QByteArray seq = bytes.mid(i, 3);
            if (seq == "\x1b(B" || seq == "\x1b-A") {
                i += 2;
                continue;
            }
            return false;
        }
        latin1 += bytes[i];
    }
    *text = QString::fromLatin1(latin1);
    return true;
}

struct NameCookies
{
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
};

struct Named
{
    bool hasName = false;
    QString title;
};

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME (Latin-1,
// COMPOUND_TEXT or UTF-8).
Named titleOf(xcb_connection_t *c, const Atoms &a, const NameCookies &k)
{
    Named n;
    XReply<xcb_get_property_reply_t> net = propertyReply(c, k.netWmName);
    XReply<xcb_get_property_reply_t> old = propertyReply(c, k.wmName);
    const xcb_get_property_reply_t *r = nullptr;
    if (net && net->type != XCB_ATOM_NONE)
        r = net.get();
    else if (old && old->type != XCB_ATOM_NONE)
        r = old.get();
    if (!r)
        return n;
    n.hasName = true;
    if (r->format != 8 || r->bytes_after != 0)
        return n; // too long or not text: matches nothing
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    if (r->type == a.id[Utf8String])
        n.title = QString::fromUtf8(bytes);
    else if (r->type == XCB_ATOM_STRING)
        n.title = QString::fromLatin1(bytes);
    else if (r->type == a.id[CompoundText] && !decodeCompoundText(bytes, &n.title))
        n.title.clear();
    return n;
}

struct Match
{
    int titleIndex = -1;
    xcb_window_t window = XCB_WINDOW_NONE;
};

// Reads the titles of windows (one batch) and keeps the best match: the
// lowest title index, and among equals the first window in the given order.
// Mapped windows without any name are added to *unnamed when asked for.
Match bestMatch(xcb_connection_t *c, const Atoms &a, const std::vector<xcb_window_t> &windows,
                const QStringList &titles, std::vector<xcb_window_t> *unnamed = nullptr)
{
    std::vector<NameCookies> names(windows.size());
    std::vector<xcb_get_window_attributes_cookie_t> attrs(unnamed ? windows.size() : 0);
    for (size_t i = 0; i < windows.size(); ++i) {
        names[i].netWmName = xcb_get_property(c, 0, windows[i], a.id[NetWmName], XCB_GET_PROPERTY_TYPE_ANY, 0, TitleLongs);
        names[i].wmName = xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, TitleLongs);
        if (unnamed)
            attrs[i] = xcb_get_window_attributes(c, windows[i]);
    }
    Match best;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Named n = titleOf(c, a, names[i]);
        XReply<xcb_get_window_attributes_reply_t> attr;
        if (unnamed) {
            xcb_generic_error_t *e = nullptr;
            attr = take(xcb_get_window_attributes_reply(c, attrs[i], &e), e);
        }
        if (n.hasName) {
            const int t = titles.indexOf(n.title);
            if (t >= 0 && (best.titleIndex < 0 || t < best.titleIndex)) {
                best.titleIndex = t;
                best.window = windows[i];
            }
        } else if (unnamed && attr && attr->map_state != XCB_MAP_STATE_UNMAPPED) {
            unnamed->push_back(windows[i]);
        }
    }
    return best;
}

// Children as QueryTree gives them (bottom to top), topmost first.
std::vector<xcb_window_t> topmostFirst(const xcb_query_tree_reply_t *r)
{
    if (!r)
        return {};
    const xcb_window_t *w = xcb_query_tree_children(r);
    return std::vector<xcb_window_t>(std::make_reverse_iterator(w + xcb_query_tree_children_length(r)),
                                     std::make_reverse_iterator(w));
}

void sendClientMessage(xcb_connection_t *c, xcb_window_t destination, uint32_t mask, xcb_window_t window,
                       xcb_atom_t type, uint32_t d0, uint32_t d1)
{
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    // Checked, and the answer dropped unread: a window that has just gone
    // away must not show up as an error in Qt's event stream.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, destination, mask, reinterpret_cast<const char *>(&ev));
    xcb_discard_reply(c, cookie.sequence);
}

class X11WindowCloser final : public WindowCloser
{
public:
    int CloseFirstWindowTitled(const QStringList &titles) noexcept override
    {
        try {
            return closeFirst(titles);
        } catch (...) {
            return -1;
        }
    }

private:
    static int closeFirst(const QStringList &titles)
    {
#if QT_CONFIG(xcb)
        // Null unless the application runs on Qt's xcb platform.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *c = x11 ? x11->connection() : nullptr;
#else
        xcb_connection_t *c = nullptr;
#endif
        if (!c || xcb_connection_has_error(c) || titles.isEmpty())
            return -1;
        const Atoms &a = atomsFor(c);

        struct Root
        {
            xcb_window_t window;
            xcb_get_property_cookie_t check, supported, stacking, clients;
            xcb_query_tree_cookie_t tree;
        };
        std::vector<Root> roots;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
            roots.push_back({it.data->root, {}, {}, {}, {}, {}});

        // First batch: what the window manager publishes, and the root's children.
        for (Root &r : roots) {
            r.check = xcb_get_property(c, 0, r.window, a.id[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
            r.supported = xcb_get_property(c, 0, r.window, a.id[NetSupported], XCB_ATOM_ATOM, 0, ListLongs);
            r.stacking = xcb_get_property(c, 0, r.window, a.id[NetClientListStacking], XCB_ATOM_WINDOW, 0, ListLongs);
            r.clients = xcb_get_property(c, 0, r.window, a.id[NetClientList], XCB_ATOM_WINDOW, 0, ListLongs);
            r.tree = xcb_query_tree(c, r.window);
        }

        Match best;
        xcb_window_t bestRoot = XCB_WINDOW_NONE;
        bool bestByWm = false;
        for (Root &r : roots) {
            XReply<xcb_get_property_reply_t> check = propertyReply(c, r.check);
            XReply<xcb_get_property_reply_t> supported = propertyReply(c, r.supported);
            XReply<xcb_get_property_reply_t> stacking = propertyReply(c, r.stacking);
            XReply<xcb_get_property_reply_t> clients = propertyReply(c, r.clients);
            XReply<xcb_query_tree_reply_t> tree = treeReply(c, r.tree);

            const std::vector<xcb_window_t> checkWindow = windowList(check.get());
            std::vector<xcb_window_t> managed = windowList(stacking.get());
            if (managed.empty())
                managed = windowList(clients.get());
            std::reverse(managed.begin(), managed.end()); // topmost (or newest) first

            Match m;
            bool byWm = false;
            if (!checkWindow.empty() && !managed.empty()) {
                // A window manager is running when its check window names
                // itself; the property outlives a crashed one. Asked in the
                // same batch as the titles of the windows it manages.
                const xcb_get_property_cookie_t self =
                    xcb_get_property(c, 0, checkWindow[0], a.id[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
                m = bestMatch(c, a, managed, titles);
                XReply<xcb_get_property_reply_t> selfReply = propertyReply(c, self);
                const std::vector<xcb_window_t> selfWindow = windowList(selfReply.get());
                byWm = !selfWindow.empty() && selfWindow[0] == checkWindow[0];
                if (!byWm)
                    m = Match();
            }
            if (!byWm) {
                // No window manager listing its clients: the root's children
                // are the top-level windows, or the frames of a manager that
                // reparents; then the client is one level down.
                std::vector<xcb_window_t> unnamed;
                m = bestMatch(c, a, topmostFirst(tree.get()), titles, &unnamed);
                if (m.titleIndex != 0 && !unnamed.empty()) {
                    std::vector<xcb_query_tree_cookie_t> subtrees;
                    for (xcb_window_t w : unnamed)
                        subtrees.push_back(xcb_query_tree(c, w));
                    std::vector<xcb_window_t> inner;
                    for (const xcb_query_tree_cookie_t &k : subtrees) {
                        const std::vector<xcb_window_t> kids = topmostFirst(treeReply(c, k).get());
                        inner.insert(inner.end(), kids.begin(), kids.end());
                    }
                    const Match deeper = bestMatch(c, a, inner, titles);
                    if (deeper.titleIndex >= 0 && (m.titleIndex < 0 || deeper.titleIndex < m.titleIndex))
                        m = deeper;
                }
            }
            if (m.titleIndex >= 0 && (best.titleIndex < 0 || m.titleIndex < best.titleIndex)) {
                best = m;
                bestRoot = r.window;
                bestByWm = byWm && holdsAtom(supported.get(), a.id[NetCloseWindow]);
            }
        }
        if (best.titleIndex < 0)
            return -1;

        if (bestByWm) {
            // The manager closes it the way the window asks for
            // (WM_DELETE_WINDOW or ending the client); sending both would
            // ask the application twice.
            sendClientMessage(c, bestRoot,
                              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                              best.window, a.id[NetCloseWindow], XCB_CURRENT_TIME, 1);
        } else {
            sendClientMessage(c, best.window, XCB_EVENT_MASK_NO_EVENT, best.window, a.id[WmProtocols],
                              a.id[WmDeleteWindow], XCB_CURRENT_TIME);
        }
        xcb_flush(c);
        return best.titleIndex;
    }
};

} // namespace

std::shared_ptr<WindowCloser> CreateSystemWindowCloser()
{
    return std::make_shared<X11WindowCloser>();
}
