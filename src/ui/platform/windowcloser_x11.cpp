// X11: the dialer application's window is looked up among the top-level
// windows by title and asked to close; nothing waits for the other
// application. It runs for every list row drawn, so a call costs one round
// trip when nothing has changed since the last one (see X11WindowCloser).
// Requests are sent in batches: a reply is waited for only once the whole
// batch is out.
#include "core/dialer/windowcloser.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QSocketNotifier>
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
    std::array<xcb_atom_t, AtomCount> id{};
};

Atoms internAtoms(xcb_connection_t *c)
{
    Atoms atoms;
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        xcb_generic_error_t *e = nullptr;
        XReply<xcb_intern_atom_reply_t> r = take(xcb_intern_atom_reply(c, cookies[i], &e), e);
        atoms.id[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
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

// The requests that tell a window's title and, among the root's children,
// whether it is mapped; sent now, answered later. Only what is likely to be
// needed is asked: WM_NAME when _NET_WM_NAME was missing, the map state when
// the window had no name.
struct Pending
{
    xcb_window_t window = XCB_WINDOW_NONE;
    bool net = false, old = false, attr = false;
    xcb_get_property_cookie_t netWmName{};
    xcb_get_property_cookie_t wmName{};
    xcb_get_window_attributes_cookie_t attributes{};
};

Pending requestInfo(xcb_connection_t *c, const Atoms &a, xcb_window_t w, bool net, bool old, bool attr)
{
    Pending p;
    p.window = w;
    p.net = net;
    p.old = old;
    p.attr = attr;
    if (net)
        p.netWmName = xcb_get_property(c, 0, w, a.id[NetWmName], XCB_GET_PROPERTY_TYPE_ANY, 0, TitleLongs);
    if (old)
        p.wmName = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, TitleLongs);
    if (attr)
        p.attributes = xcb_get_window_attributes(c, w);
    return p;
}

// Answers that are not wanted any more are dropped unread.
void discard(xcb_connection_t *c, const Pending &p)
{
    if (p.net)
        xcb_discard_reply(c, p.netWmName.sequence);
    if (p.old)
        xcb_discard_reply(c, p.wmName.sequence);
    if (p.attr)
        xcb_discard_reply(c, p.attributes.sequence);
}

struct WindowInfo
{
    bool complete = false; // false: ask again for what is still missing
    bool lackedNetName = false;
    bool hasName = false;
    QString title; // empty when the name cannot be one of the titles
    bool mapped = false;
};

void readTitle(const Atoms &a, const xcb_get_property_reply_t *r, WindowInfo *info)
{
    info->hasName = true;
    if (r->format != 8 || r->bytes_after != 0)
        return; // too long or not text: matches nothing
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    if (r->type == a.id[Utf8String])
        info->title = QString::fromUtf8(bytes);
    else if (r->type == XCB_ATOM_STRING)
        info->title = QString::fromLatin1(bytes);
    else if (r->type == a.id[CompoundText] && !decodeCompoundText(bytes, &info->title))
        info->title.clear();
}

// The window's title is _NET_WM_NAME (UTF-8) when set, else WM_NAME
// (Latin-1, COMPOUND_TEXT or UTF-8). info carries what an earlier answer for
// the same window already told.
void collect(xcb_connection_t *c, const Atoms &a, const Pending &p, bool wantMapState, WindowInfo *info)
{
    XReply<xcb_get_property_reply_t> net = p.net ? propertyReply(c, p.netWmName) : nullptr;
    XReply<xcb_get_property_reply_t> old = p.old ? propertyReply(c, p.wmName) : nullptr;
    if (p.attr) {
        xcb_generic_error_t *e = nullptr;
        XReply<xcb_get_window_attributes_reply_t> attr =
            take(xcb_get_window_attributes_reply(c, p.attributes, &e), e);
        info->mapped = attr && attr->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    if (p.net) {
        if (net && net->type != XCB_ATOM_NONE) {
            readTitle(a, net.get(), info);
            info->complete = true;
            return;
        }
        info->lackedNetName = true;
    }
    if (!p.old) {
        info->complete = false;
        return;
    }
    if (old && old->type != XCB_ATOM_NONE) {
        readTitle(a, old.get(), info);
        info->complete = true;
        return;
    }
    // No name at all: among the root's children its map state matters.
    info->complete = !wantMapState || p.attr;
}

struct Match
{
    int titleIndex = -1;
    xcb_window_t window = XCB_WINDOW_NONE;

    // The lowest title index wins; among equals the window met first.
    void consider(int index, xcb_window_t w)
    {
        if (index >= 0 && (titleIndex < 0 || index < titleIndex)) {
            titleIndex = index;
            window = w;
        }
    }
};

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
    // away gives an error that nobody needs.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, destination, mask, reinterpret_cast<const char *>(&ev));
    xcb_discard_reply(c, cookie.sequence);
}

// What one look at the window system found: per screen, the windows in the
// order they are tried, with their titles.
struct Snapshot
{
    struct Screen
    {
        xcb_window_t root = XCB_WINDOW_NONE;
        bool byWm = false; // the list is the window manager's
        std::vector<xcb_window_t> windows;
        std::vector<QString> titles; // null: no name
    };
    std::vector<Screen> screens;
};

// The search runs for every list row drawn, so it must cost little, yet it
// must never miss a window that exists when it is called. It works on a
// connection of its own that is told of every change that can matter
// (windows created, destroyed, mapped, restacked, retitled; the window
// manager's lists). Each call makes one round trip, after which every event
// from before the call has arrived; when one of them is a change, the
// windows and their titles are read again, otherwise the last reading is
// exact and is used as it is.
//
// Qt's own connection cannot be used that way: its events are read by Qt's
// event thread and handled only when the event loop runs, not while a list
// row is being drawn; reading all titles through it on every row costs a
// reply per window (see bench/bench_closephonedialer.cpp).
class X11WindowCloser final : public WindowCloser
{
public:
    ~X11WindowCloser() override { disconnect(); }

    int CloseFirstWindowTitled(const QStringList &titles) noexcept override
    {
        try {
            return closeFirst(titles);
        } catch (...) {
            return -1;
        }
    }

private:
    struct Seen
    {
        xcb_window_t window;
        bool lackedNetName;
        bool unnamed;
    };
    struct Memo
    {
        xcb_window_t wmCheck = XCB_WINDOW_NONE;
        std::vector<Seen> windows;
        bool rootChildren = true;
    };
    xcb_connection_t *m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Atoms m_atoms;
    bool m_failed = false;
    bool m_stale = true;
    std::vector<Memo> m_memo;
    Snapshot m_snapshot;

    void disconnect()
    {
        m_notifier.reset();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_stale = true;
    }

    // Reads the events that have arrived; true when one is a change.
    bool drainEvents(bool alreadyRead)
    {
        bool changed = false;
        while (xcb_generic_event_t *ev =
                   alreadyRead ? xcb_poll_for_queued_event(m_connection) : xcb_poll_for_event(m_connection)) {
            changed = changed || changes(ev, m_atoms);
            std::free(ev);
        }
        return changed;
    }

    xcb_connection_t *connection()
    {
        if (m_connection && xcb_connection_has_error(m_connection))
            disconnect();
        if (m_connection || m_failed)
            return m_connection;
#if QT_CONFIG(xcb)
        // Only when the application itself runs on X11, and on its display.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) {
            m_failed = true;
            return nullptr;
        }
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            m_failed = true;
            return nullptr;
        }
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
            xcb_change_window_attributes(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
        m_connection = c;
        m_atoms = internAtoms(c);
        m_memo.clear();
        m_stale = true;
        // Events are also read while the program idles, so that they never
        // pile up between two searches.
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            if (drainEvents(false))
                m_stale = true;
            if (xcb_connection_has_error(m_connection))
                m_notifier->setEnabled(false);
        });
        return c;
#else
        m_failed = true;
        return nullptr;
#endif
    }

    // True for the events that can change what a search finds.
    static bool changes(const xcb_generic_event_t *ev, const Atoms &a)
    {
        switch (ev->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY: // restacking
        case XCB_CIRCULATE_NOTIFY:
            return true;
        case XCB_PROPERTY_NOTIFY: {
            const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t *>(ev)->atom;
            return atom == XCB_ATOM_WM_NAME || atom == a.id[NetWmName] || atom == a.id[NetClientList]
                || atom == a.id[NetClientListStacking] || atom == a.id[NetSupportingWmCheck];
        }
        default:
            return false; // errors about windows gone meanwhile, and the rest
        }
    }

    int closeFirst(const QStringList &titles)
    {
        xcb_connection_t *c = connection();
        if (!c || titles.isEmpty())
            return -1;
        const Atoms &a = m_atoms;

        // The round trip: afterwards every earlier event is in the queue.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (drainEvents(true))
            m_stale = true;
        if (xcb_connection_has_error(c))
            return -1;
        if (m_stale) {
            m_stale = false;
            m_snapshot = look(c, a);
        }

        Match best;
        const Snapshot::Screen *bestScreen = nullptr;
        for (const Snapshot::Screen &s : m_snapshot.screens) {
            Match m;
            for (size_t k = 0; k < s.windows.size(); ++k)
                if (!s.titles[k].isNull())
                    m.consider(titles.indexOf(s.titles[k]), s.windows[k]);
            if (m.titleIndex >= 0 && (best.titleIndex < 0 || m.titleIndex < best.titleIndex)) {
                best = m;
                bestScreen = &s;
            }
        }
        if (!bestScreen)
            return -1;

        bool wmCloses = false;
        if (bestScreen->byWm) {
            // Rare (a window was found): whether the manager closes windows
            // on request is asked now.
            XReply<xcb_get_property_reply_t> supported = propertyReply(
                c, xcb_get_property(c, 0, bestScreen->root, a.id[NetSupported], XCB_ATOM_ATOM, 0, ListLongs));
            wmCloses = holdsAtom(supported.get(), a.id[NetCloseWindow]);
        }
        if (wmCloses) {
            // The manager closes it the way the window asks for
            // (WM_DELETE_WINDOW or ending the client); sending both would
            // ask the application twice.
            sendClientMessage(c, bestScreen->root,
                              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                              best.window, a.id[NetCloseWindow], XCB_CURRENT_TIME, 1);
        } else {
            sendClientMessage(c, best.window, XCB_EVENT_MASK_NO_EVENT, best.window, a.id[WmProtocols],
                              a.id[WmDeleteWindow], XCB_CURRENT_TIME);
        }
        xcb_flush(c);
        return best.titleIndex;
    }

    // Reads the top-level windows and their titles, and asks to be told when
    // any of them changes. The titles of the windows seen last time are asked
    // for in the same batch as the window list; windows new since then cost a
    // second batch.
    Snapshot look(xcb_connection_t *c, const Atoms &a)
    {
        std::vector<xcb_window_t> roots;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
            roots.push_back(it.data->root);
        if (m_memo.size() != roots.size())
            m_memo.assign(roots.size(), Memo());

        const uint32_t titleChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const uint32_t frameChanges = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        auto watch = [c](xcb_window_t w, const uint32_t *mask) {
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, mask);
        };

        struct Batch
        {
            xcb_get_property_cookie_t check, stacking, clients, selfCheck;
            bool hasSelfCheck = false;
            xcb_query_tree_cookie_t tree;
            std::vector<Pending> prefetched;
        };
        std::vector<Batch> batches(roots.size());
        for (size_t i = 0; i < roots.size(); ++i) {
            Batch &b = batches[i];
            const Memo &m = m_memo[i];
            b.check = xcb_get_property(c, 0, roots[i], a.id[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
            b.stacking = xcb_get_property(c, 0, roots[i], a.id[NetClientListStacking], XCB_ATOM_WINDOW, 0, ListLongs);
            b.clients = xcb_get_property(c, 0, roots[i], a.id[NetClientList], XCB_ATOM_WINDOW, 0, ListLongs);
            b.tree = xcb_query_tree(c, roots[i]);
            if (m.wmCheck != XCB_WINDOW_NONE) {
                b.selfCheck = xcb_get_property(c, 0, m.wmCheck, a.id[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
                b.hasSelfCheck = true;
            }
            for (const Seen &w : m.windows)
                b.prefetched.push_back(
                    requestInfo(c, a, w.window, true, w.lackedNetName, m.rootChildren && w.unnamed));
        }

        Snapshot snapshot;
        for (size_t i = 0; i < roots.size(); ++i) {
            Batch &b = batches[i];
            Memo &m = m_memo[i];
            XReply<xcb_get_property_reply_t> check = propertyReply(c, b.check);
            XReply<xcb_get_property_reply_t> stacking = propertyReply(c, b.stacking);
            XReply<xcb_get_property_reply_t> clients = propertyReply(c, b.clients);
            XReply<xcb_query_tree_reply_t> tree = treeReply(c, b.tree);

            // A window manager runs when its check window names itself; the
            // root's property outlives a manager that crashed.
            const std::vector<xcb_window_t> checkList = windowList(check.get());
            const xcb_window_t checkWindow = checkList.empty() ? xcb_window_t(XCB_WINDOW_NONE) : checkList[0];
            bool wmRunning = false;
            if (b.hasSelfCheck && checkWindow != m.wmCheck) {
                xcb_discard_reply(c, b.selfCheck.sequence);
                b.hasSelfCheck = false;
            }
            if (checkWindow != XCB_WINDOW_NONE) {
                if (!b.hasSelfCheck)
                    b.selfCheck = xcb_get_property(c, 0, checkWindow, a.id[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
                const std::vector<xcb_window_t> self = windowList(propertyReply(c, b.selfCheck).get());
                wmRunning = !self.empty() && self[0] == checkWindow;
            }
            m.wmCheck = wmRunning ? checkWindow : xcb_window_t(XCB_WINDOW_NONE);

            std::vector<xcb_window_t> managed = windowList(stacking.get());
            if (managed.empty())
                managed = windowList(clients.get());
            std::reverse(managed.begin(), managed.end()); // topmost (or newest) first

            // The windows to look at: those the manager lists, else the
            // root's children (top-level windows, or frames of a manager that
            // reparents without publishing its list).
            const bool byWm = wmRunning && !managed.empty();
            const std::vector<xcb_window_t> windows = byWm ? managed : topmostFirst(tree.get());
            for (xcb_window_t w : windows)
                watch(w, &titleChanges);

            // The answers already on their way, then one more batch for the
            // windows new since last time and for what was not asked.
            std::vector<WindowInfo> infos(windows.size());
            {
                std::vector<int> slot(b.prefetched.size(), -1);
                QHash<xcb_window_t, size_t> index;
                for (size_t k = 0; k < b.prefetched.size(); ++k)
                    index.insert(b.prefetched[k].window, k);
                std::vector<Pending> missing(windows.size());
                for (size_t k = 0; k < windows.size(); ++k) {
                    const auto it = index.constFind(windows[k]);
                    if (it != index.cend() && slot[*it] < 0)
                        slot[*it] = int(k);
                    else
                        missing[k] = requestInfo(c, a, windows[k], true, true, !byWm);
                }
                for (size_t k = 0; k < b.prefetched.size(); ++k) {
                    if (slot[k] < 0) {
                        discard(c, b.prefetched[k]);
                        continue;
                    }
                    WindowInfo &info = infos[size_t(slot[k])];
                    collect(c, a, b.prefetched[k], !byWm, &info);
                    if (!info.complete)
                        missing[size_t(slot[k])] =
                            requestInfo(c, a, windows[size_t(slot[k])], false, true, !byWm && !b.prefetched[k].attr);
                }
                for (size_t k = 0; k < windows.size(); ++k)
                    if (missing[k].window != XCB_WINDOW_NONE)
                        collect(c, a, missing[k], !byWm, &infos[k]);
            }

            Snapshot::Screen screen;
            screen.root = roots[i];
            screen.byWm = byWm;
            std::vector<xcb_window_t> frames;
            m.windows.clear();
            for (size_t k = 0; k < windows.size(); ++k) {
                const WindowInfo &info = infos[k];
                screen.windows.push_back(windows[k]);
                screen.titles.push_back(info.hasName ? QString(info.title.isNull() ? QStringLiteral("") : info.title)
                                                     : QString());
                if (!info.hasName && !byWm && info.mapped)
                    frames.push_back(windows[k]);
                m.windows.push_back({windows[k], info.lackedNetName, !info.hasName});
            }
            m.rootChildren = !byWm;

            if (!frames.empty()) {
                // A frame: its client is one level down, tried after the
                // top-level windows.
                std::vector<xcb_query_tree_cookie_t> subtrees;
                for (xcb_window_t w : frames) {
                    watch(w, &frameChanges);
                    subtrees.push_back(xcb_query_tree(c, w));
                }
                std::vector<xcb_window_t> inner;
                for (const xcb_query_tree_cookie_t &k : subtrees) {
                    const std::vector<xcb_window_t> kids = topmostFirst(treeReply(c, k).get());
                    inner.insert(inner.end(), kids.begin(), kids.end());
                }
                std::vector<Pending> innerInfo;
                for (xcb_window_t w : inner) {
                    watch(w, &titleChanges);
                    innerInfo.push_back(requestInfo(c, a, w, true, true, false));
                }
                for (const Pending &p : innerInfo) {
                    WindowInfo info;
                    collect(c, a, p, false, &info);
                    if (info.hasName) {
                        screen.windows.push_back(p.window);
                        screen.titles.push_back(info.title.isNull() ? QStringLiteral("") : info.title);
                    }
                }
            }
            snapshot.screens.push_back(std::move(screen));
        }
        xcb_flush(c);
        return snapshot;
    }
};

} // namespace

std::shared_ptr<WindowCloser> CreateSystemWindowCloser()
{
    return std::make_shared<X11WindowCloser>();
}
