/*
 * Recording fakes for the telephony backend and the window closer. In FakeTelephony a test can
 * refuse the load or the entry point. It records each library name, entry point and call request,
 * whether the library was loaded at the time of each call, and counts of loads and unloads.
 * FakeCloser holds the titles of existing windows and records each search. It runs an optional
 * hook before the search and closes the first requested title that is present.
 */
#pragma once
// Recording stand-ins for the telephony library and the window system.
#include "core/dialer/tapidial.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>

struct FakeTelephony : TelephonyBackend
{
    // What the fake offers.
    bool canLoad = true;
    bool hasEntryPoint = true;

    // What it saw.
    struct Call
    {
        QByteArray destAddress, appName, calledParty, comment;
        bool anyNull = false;
        bool whileLoaded = false;
    };
    QList<QByteArray> loadedNames;
    QList<QByteArray> entryPointNames;
    QList<Call> calls;
    int loads = 0;
    int unloads = 0;
    bool loaded = false;

    // The name is recorded even when loading is refused, but loads counts only successful loads.
    bool Load(const char *libraryName) override
    {
        loadedNames << QByteArray(libraryName);
        if (!canLoad)
            return false;
        ++loads;
        loaded = true;
        return true;
    }
    bool FindEntryPoint(const char *name) override
    {
        entryPointNames << QByteArray(name);
        // Succeeds only between a successful Load and the next Unload.
        return loaded && hasEntryPoint;
    }
    long RequestMakeCall(const char *d, const char *a, const char *p, const char *c) override
    {
        Call call;
        call.anyNull = !d || !a || !p || !c;
        call.destAddress = d;
        call.appName = a;
        call.calledParty = p;
        call.comment = c;
        call.whileLoaded = loaded;
        calls << call;
        return -2; // an error code of the service: must make no difference
    }
    void Unload() override
    {
        ++unloads;
        loaded = false;
    }
};

struct FakeCloser : WindowCloser
{
    // Titles of the windows that exist.
    QStringList windows;
    QList<QStringList> searches;
    QStringList asked;
    std::function<void()> onCall;

    int CloseFirstWindowTitled(const QStringList &titles) noexcept override
    {
        searches << titles;
        if (onCall)
            onCall();
        // Titles are tried in the order given. The first one found is removed from windows and its
        // index returned; -1 means none exists.
        for (int i = 0; i < titles.size(); ++i) {
            if (windows.contains(titles[i])) {
                asked << titles[i];
                windows.removeOne(titles[i]);
                return i;
            }
        }
        return -1;
    }
};
