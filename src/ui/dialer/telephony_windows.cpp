// Windows assisted telephony: "TAPI32.DLL" is loaded by name for each dial and
// released right after it; "tapiRequestMakeCall" takes four ANSI texts.
#include "ui/dialer/telephony.h"

#include <qt_windows.h>

namespace {

using TapiRequestMakeCall = LONG(WINAPI *)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);

class Win32Telephony final : public TelephonyBackend
{
public:
    bool Load(const char *libraryName) override
    {
        // The entry point is reset with each load, so a pointer found in an earlier library is not
        // kept. A failed load leaves m_library null, and the later calls check for that.
        m_library = LoadLibraryA(libraryName);
        m_entry = nullptr;
        return m_library != nullptr;
    }

    bool FindEntryPoint(const char *entryPointName) override
    {
        FARPROC p = m_library ? GetProcAddress(m_library, entryPointName) : nullptr;
        // GetProcAddress returns a generic FARPROC. The cast through a plain function pointer type
        // turns it into the four-text signature without casting directly between two unrelated
        // function types.
        m_entry = reinterpret_cast<TapiRequestMakeCall>(reinterpret_cast<void (*)()>(p));
        return m_entry != nullptr;
    }

    long RequestMakeCall(const char *destAddress, const char *appName, const char *calledParty,
                         const char *comment) override
    {
        // Gives -1 when FindEntryPoint found nothing, so a call made without an entry point fails
        // rather than jumping through null.
        return m_entry ? m_entry(destAddress, appName, calledParty, comment) : -1;
    }

    void Unload() override
    {
        if (m_library)
            FreeLibrary(m_library);
        // Both pointers are cleared, so RequestMakeCall returns -1 until Load and FindEntryPoint
        // succeed again.
        m_library = nullptr;
        m_entry = nullptr;
    }

private:
    HMODULE m_library = nullptr;
    TapiRequestMakeCall m_entry = nullptr;
};

} // namespace

std::shared_ptr<TelephonyBackend> CreateSystemTelephony()
{
    return std::make_shared<Win32Telephony>();
}
