// tests/gui/dde_server_fixture.cpp - a dynamic data exchange server for the DDE script cases:
// service "KexTestDde", topic "Data". Items hold texts: "greeting" is "hello from the server",
// a poke sets any item, an execute stores its command in item "last"; the command "[quit]"
// ends the program. It ends by itself after two minutes in any case.
#include <windows.h>

#include <ddeml.h>

#include <map>
#include <string>

namespace {

// Holds the DDEML instance id that DdeInitializeW fills in; every Dde call and nameOf pass it
// back.
DWORD gInstance = 0;
HSZ gService = nullptr;
HSZ gTopic = nullptr;
// Maps wide item names to narrow CF_TEXT bytes. Requests read this map; pokes and executes write
// to it.
std::map<std::wstring, std::string> gItems;
// Set by the "[quit]" execute and checked by the message loop in WinMain.
bool gQuit = false;

// Reads at most 255 characters into a zeroed 256-character buffer, so a longer item name comes
// back cut short but terminated.
std::wstring nameOf(HSZ handle) {
    wchar_t text[256] = {};
    DdeQueryStringW(gInstance, handle, text, 255, CP_WINUNICODE);
    return text;
}

HDDEDATA CALLBACK serve(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA data,
                        ULONG_PTR, ULONG_PTR) {
    switch (type) {
    // Accepts a conversation only on topic "Data" by returning TRUE or FALSE cast to a data
    // handle.
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(
            static_cast<UINT_PTR>(DdeCmpStringHandles(topic, gTopic) == 0));
    case XTYP_REQUEST: {
        auto found = gItems.find(nameOf(item));
        // Returning null tells the client that there is no data, both for another format and for
        // an unknown item.
        if (format != CF_TEXT || found == gItems.end())
            return nullptr;
        const std::string& text = found->second;
        return DdeCreateDataHandle(gInstance,
                                   reinterpret_cast<LPBYTE>(const_cast<char*>(text.c_str())),
                                   static_cast<DWORD>(text.size() + 1), 0, item, CF_TEXT, 0);
    }
    case XTYP_POKE: {
        if (format != CF_TEXT)
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        DWORD bytes = 0;
        const char* text = reinterpret_cast<const char*>(DdeAccessData(data, &bytes));
        // strnlen stops at the byte count that DdeAccessData reports, so data without a
        // terminating zero is not read past its end.
        gItems[nameOf(item)] = text ? std::string(text, strnlen(text, bytes)) : std::string();
        if (text)
            DdeUnaccessData(data);
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    case XTYP_EXECUTE: {
        DWORD bytes = 0;
        // The instance was set up with DdeInitializeW, so the command is read as wide characters,
        // bounded by bytes / sizeof(wchar_t).
        const auto* command = reinterpret_cast<const wchar_t*>(DdeAccessData(data, &bytes));
        std::wstring text =
            command ? std::wstring(command, wcsnlen(command, bytes / sizeof(wchar_t))) : L"";
        if (command)
            DdeUnaccessData(data);
        // A refused command is answered as not processed and is not stored in "last".
        if (text == L"[refuse]")
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        if (text == L"[quit]")
            gQuit = true;
        // Each wide character is narrowed to one byte, which keeps ASCII commands as they are.
        gItems[L"last"] = std::string(text.begin(), text.end());
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    default:
        return nullptr;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The skip flags keep registration notices of other servers away from `serve`.
    if (DdeInitializeW(&gInstance, serve,
                       APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    gService = DdeCreateStringHandleW(gInstance, L"KexTestDde", CP_WINUNICODE);
    gTopic = DdeCreateStringHandleW(gInstance, L"Data", CP_WINUNICODE);
    gItems[L"greeting"] = "hello from the server";
    // Registering the service name is what lets clients connect with "KexTestDde"; if it fails,
    // the program ends with 2.
    if (!DdeNameService(gInstance, gService, nullptr, DNS_REGISTER))
        return 2;
    const DWORD start = GetTickCount();
    MSG msg;
    // The unsigned subtraction gives the right elapsed time even across a wrap of the tick count.
    while (!gQuit && GetTickCount() - start < 120000) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            // Waits up to 100 ms for input, so the loop checks gQuit and the time limit again
            // without spinning.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }
    // The name is unregistered before its string handle is freed and the instance ends.
    DdeNameService(gInstance, gService, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(gInstance, gService);
    DdeFreeStringHandle(gInstance, gTopic);
    DdeUninitialize(gInstance);
    return 0;
}
