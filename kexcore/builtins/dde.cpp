// kexcore/builtins/dde.cpp - conversations with other programs by dynamic data exchange:
// DdeInitiate, DdeExecute, DdePoke, DdeRequest, DdeTerminate and DdeTimeout. Conversations
// are numbered channels that belong to the script that opened them.
#include <windows.h>

#include <ddeml.h>

#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace dde {

namespace {

constexpr uint16_t kErrInitiate = 3136;       // DDEInitiate: Undefined Error
constexpr uint16_t kErrTooMany = 3138;        // DDEInitiate: Too many DDE conversations
constexpr uint16_t kErrPokeChannel = 3139;    // DDEInitiate: Bad Channel Number
constexpr uint16_t kErrStrings = 3140;        // DDEInitiate: Create String Failure
constexpr uint16_t kErrNoChannel = 3142;      // DDETerminate: Channel does not exist
constexpr uint16_t kErrExecChannel = 3147;    // DDEExec: Bad channel number
constexpr uint16_t kErrRequestChannel = 3152; // DDEReq: Bad channel number
constexpr uint16_t kErrNullData = 3153;       // DDEReq: Null handle returned
constexpr uint16_t kErrRequestString = 3154;  // DDEReq: Create String Failed
constexpr uint16_t kErrPokeAlloc = 3160;      // DDEPoke: GlobalAlloc failed
constexpr uint16_t kErrNoServer = 3427;       // DDE: This library offers no DDE server
constexpr int kChannels = 32;

struct Conversation {
    HCONV conv = nullptr;
    BDS* owner = nullptr;
    DWORD instance = 0; // the library instance of the thread that opened it
};

Conversation g_channels[kChannels]; // channel n is slot n - 1

HDDEDATA CALLBACK clientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr; // a client only: nothing is offered to others
}

// The exchange library's instance of this thread, made on first use.
DWORD libraryInstance() {
    static thread_local DWORD instance = 0;
    if (!instance &&
        DdeInitializeW(&instance, clientCallback, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS,
                       0) != DMLERR_NO_ERROR)
        instance = 0;
    return instance;
}

// The transaction timeout of a run in milliseconds (DdeTimeout; 3000 when the run starts).
int32_t& timeoutOf(BDS* bds) {
    return bds->settings.ddeTimeout;
}

// A string handle freed at the end of its scope.
class DdeString {
  public:
    DdeString(DWORD instance, const std::u16string& text)
        : instance_(instance),
          handle_(DdeCreateStringHandleW(instance, sys::wide(text), CP_WINUNICODE)) {}
    ~DdeString() {
        if (handle_)
            DdeFreeStringHandle(instance_, handle_);
    }
    DdeString(const DdeString&) = delete;
    DdeString& operator=(const DdeString&) = delete;
    HSZ get() const { return handle_; }

  private:
    DWORD instance_;
    HSZ handle_;
};

Conversation* channelOf(Call& c, int32_t channel, uint16_t error) {
    if (channel < 1 || channel > kChannels || !g_channels[channel - 1].conv ||
        g_channels[channel - 1].owner != c.bds ||
        g_channels[channel - 1].instance != libraryInstance()) {
        c.fail(error);
        return nullptr;
    }
    return &g_channels[channel - 1];
}

// DdeInitiate(application, topic): opens a conversation with the server of that service and
// topic; returns its channel number, or 0 when no server answers (so that a script can wait
// for a server that is still starting).
bool ddeInitiate(Call& c) {
    const DWORD instance = libraryInstance();
    if (!instance)
        return c.fail(kErrInitiate);
    int slot = 0;
    while (slot < kChannels && g_channels[slot].conv)
        ++slot;
    if (slot == kChannels)
        return c.fail(kErrTooMany);
    DdeString service(instance, sys::wideArg(c, 1));
    DdeString topic(instance, sys::wideArg(c, 2));
    if (!service.get() || !topic.get())
        return c.fail(kErrStrings);
    HCONV conv = DdeConnect(instance, service.get(), topic.get(), nullptr);
    if (!conv)
        return c.returnInt(0);
    g_channels[slot] = Conversation{conv, c.bds, instance};
    return c.returnInt(slot + 1);
}

// Runs one transaction; the data handle of a request, or a non-null marker for success.
HDDEDATA transact(Call& c, Conversation& conv, const void* data, std::size_t bytes,
                  const std::u16string* item, UINT format, UINT type) {
    // The exchange library finishes the previous transaction through messages to this thread;
    // they are handled before the next one starts.
    frame::pumpMessages(c.bds);
    DdeString itemString(conv.instance, item ? *item : std::u16string());
    if (item && !itemString.get())
        return nullptr;
    DWORD result = 0;
    const int32_t timeout = timeoutOf(c.bds);
    return DdeClientTransaction(static_cast<LPBYTE>(const_cast<void*>(data)),
                                static_cast<DWORD>(bytes), conv.conv,
                                item ? itemString.get() : nullptr, format, type,
                                timeout > 0 ? static_cast<DWORD>(timeout) : 1, &result);
}

// DdeExecute(channel, command): asks the server to carry out a command; returns 1 when it
// did, 0 when it refused or did not answer within the timeout.
bool ddeExecute(Call& c) {
    Conversation* conv = channelOf(c, c.integer(1), kErrExecChannel);
    if (!conv)
        return false;
    const std::u16string command = sys::wideArg(c, 2);
    const HDDEDATA done =
        transact(c, *conv, command.c_str(), (command.size() + 1) * sizeof(char16_t), nullptr, 0,
                 XTYP_EXECUTE);
    return c.returnInt(done ? 1 : 0);
}

// DdePoke(channel, item, value): hands the server a text value for an item; returns 1 when it
// took it, 0 when it refused or did not answer within the timeout.
bool ddePoke(Call& c) {
    Conversation* conv = channelOf(c, c.integer(1), kErrPokeChannel);
    if (!conv)
        return false;
    const std::u16string item = sys::wideArg(c, 2);
    std::string value = c.text(3);
    if (value.size() > 0x7FFFFFF0u)
        return c.fail(kErrPokeAlloc);
    const HDDEDATA done =
        transact(c, *conv, value.c_str(), value.size() + 1, &item, CF_TEXT, XTYP_POKE);
    return c.returnInt(done ? 1 : 0);
}

// DdeRequest(channel, item): the text value of an item from the server. 3153 when the server
// gives none within the timeout.
bool ddeRequest(Call& c) {
    Conversation* conv = channelOf(c, c.integer(1), kErrRequestChannel);
    if (!conv)
        return false;
    const std::u16string item = sys::wideArg(c, 2);
    if (item.empty())
        return c.fail(kErrRequestString);
    HDDEDATA data = transact(c, *conv, nullptr, 0, &item, CF_TEXT, XTYP_REQUEST);
    if (!data) {
        core::raiseWithDetail(c.bds, kErrNullData, "exchange error 0x%04X",
                              DdeGetLastError(conv->instance));
        return false;
    }
    DWORD bytes = 0;
    const auto* text = reinterpret_cast<const char*>(DdeAccessData(data, &bytes));
    std::string value;
    if (text) {
        DWORD n = 0;
        while (n < bytes && text[n])
            ++n;
        value.assign(text, n);
        DdeUnaccessData(data);
    }
    DdeFreeDataHandle(data);
    return c.returnText(value.data(), static_cast<int>(value.size()));
}

// DdeTerminate(channel): ends a conversation. Returns 1.
bool ddeTerminate(Call& c) {
    Conversation* conv = channelOf(c, c.integer(1), kErrNoChannel);
    if (!conv)
        return false;
    DdeDisconnect(conv->conv);
    *conv = Conversation();
    return c.returnInt(1);
}

// DdeTimeout(milliseconds): how long each exchange waits for the server's answer (at least
// 1 ms); returns the previous value.
bool ddeTimeout(Call& c) {
    const int32_t wanted = c.integer(1);
    if (wanted < 1)
        return c.fail(text::kErrRequest);
    const int32_t previous = timeoutOf(c.bds);
    timeoutOf(c.bds) = wanted;
    return c.returnInt(previous);
}

// ?ddeserver: the library talks DDE only as a client (DdeInitiate and the others); it serves
// no DDE topic of its own, and says so.
bool ddeServer(Call& c) {
    return c.fail(kErrNoServer);
}

} // namespace

void releaseAll(BDS* bds) {
    for (Conversation& conv : g_channels)
        if (conv.conv && conv.owner == bds) {
            if (conv.instance == libraryInstance())
                DdeDisconnect(conv.conv);
            conv = Conversation();
        }
}

} // namespace dde

using sys::guarded;

const Entry ddeBuiltins[] = {
    {core::kwDdeServer, dde::ddeServer},
    {core::kwDdeExecute, guarded<dde::ddeExecute>},
    {core::kwDdeInitiate, guarded<dde::ddeInitiate>},
    {core::kwDdePoke, guarded<dde::ddePoke>},
    {core::kwDdeRequest, guarded<dde::ddeRequest>},
    {core::kwDdeTerminate, guarded<dde::ddeTerminate>},
    {core::kwDdeTimeout, guarded<dde::ddeTimeout>},
};
const std::size_t ddeBuiltinCount = sizeof ddeBuiltins / sizeof ddeBuiltins[0];

} // namespace kex::builtins
