// kexcore/builtins/environment.cpp - the process environment and the machine's names:
// Environment, EnvironSet, EnvItemize, ComputerNameGet, ComputerNameSet and NetInfo.
#include <windows.h>

#include <winnetwk.h>

#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/instance.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::guarded;

constexpr uint16_t kErrRequest = text::kErrRequest; // 1809 Invalid request number
constexpr uint16_t kErrNameSet = 1940;              // ComputerNameSet: Unable to set ...
constexpr uint16_t kErrEnvironSet = 1941;           // EnvironSet: Unable to set ...
constexpr uint16_t kErrEnvironName = 1942;          // Environment: Invalid variable name

// A variable name may not be empty or hold "=" (the system keeps per-drive folders under
// names that start with one).
bool validVariableName(const std::u16string& name) {
    return !name.empty() && name.find(u'=') == std::u16string::npos;
}

// Environment(name): the value of an environment variable of the process, "" when unset.
bool environment(Call& c) {
    const std::u16string name = sys::wideArg(c, 1);
    if (!validVariableName(name))
        return c.fail(kErrEnvironName);
    std::vector<wchar_t> value(256);
    for (;;) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(sys::wide(name), value.data(),
                                                static_cast<DWORD>(value.size()));
        if (n == 0)
            return c.returnText("", 0); // unset, or set to nothing
        if (n < value.size())
            return sys::returnNarrow(c, sys::fromWide(value.data(), n));
        value.resize(n + 1);
    }
}

// EnvironSet(name, value): sets a variable of the process (and so of every program it starts
// from now on); an empty value removes the variable.
bool environSet(Call& c) {
    const std::u16string name = sys::wideArg(c, 1);
    const std::u16string value = sys::wideArg(c, 2);
    if (!validVariableName(name))
        return c.fail(kErrEnvironName);
    const BOOL ok =
        SetEnvironmentVariableW(sys::wide(name), value.empty() ? nullptr : sys::wide(value));
    if (!ok && !(value.empty() && GetLastError() == ERROR_ENVVAR_NOT_FOUND))
        return c.fail(kErrEnvironSet);
    return c.returnInt(1);
}

// EnvItemize(): the variables of the process as "name=value" lines separated by line feeds;
// the system's hidden per-drive entries (names that start with "=") are left out.
bool envItemize(Call& c) {
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return c.fail(text::kErrNoMemory);
    std::u16string out;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        if (entry[0] == L'=')
            continue;
        if (!out.empty())
            out.push_back(u'\n');
        out += sys::fromWide(entry);
    }
    FreeEnvironmentStringsW(block);
    return sys::returnNarrow(c, out);
}

// The forms of ComputerNameGet: 0 NetBIOS name, 1 DNS host name, 2 DNS domain, 3 fully
// qualified DNS name, 4 to 7 the same of the physical machine (a cluster node's own names).
constexpr int32_t kLastNameFormat = ComputerNamePhysicalDnsFullyQualified;

bool computerNameGet(Call& c) {
    const int32_t request = c.integer(1);
    if (request < 0 || request > kLastNameFormat)
        return c.fail(kErrRequest);
    const auto format = static_cast<COMPUTER_NAME_FORMAT>(request);
    DWORD size = 0;
    GetComputerNameExW(format, nullptr, &size);
    std::vector<wchar_t> name(size + 1);
    size = static_cast<DWORD>(name.size());
    if (!GetComputerNameExW(format, name.data(), &size))
        return c.returnText("", 0);
    return sys::returnNarrow(c, sys::fromWide(name.data(), size));
}

// ComputerNameSet(name, request): 0 the NetBIOS name, 1 the DNS host name, 2 the DNS domain
// (1 and 2 set the NetBIOS name as well, as the system does). The new name is in force after
// the next restart. Needs the right to change the machine's settings.
bool computerNameSet(Call& c) {
    static const COMPUTER_NAME_FORMAT kFormats[] = {ComputerNamePhysicalNetBIOS,
                                                    ComputerNamePhysicalDnsHostname,
                                                    ComputerNamePhysicalDnsDomain};
    const int32_t request = c.integer(2);
    if (request < 0 || request > 2)
        return c.fail(kErrRequest);
    const std::u16string name = sys::wideArg(c, 1);
    if (name.empty() && request != 2)
        return c.fail(kErrNameSet);
    if (!SetComputerNameExW(kFormats[request], sys::wide(name))) {
        core::raiseWithDetail(c.bds, kErrNameSet, "%s", sys::systemMessage(GetLastError()).c_str());
        return false;
    }
    return c.returnInt(1);
}

// The names of the network providers installed, in the order the system asks them.
std::vector<std::u16string> networkProviders() {
    std::vector<std::u16string> out;
    HKEY order;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SYSTEM\\CurrentControlSet\\Control\\NetworkProvider\\Order", 0, KEY_READ,
                      &order) != ERROR_SUCCESS)
        return out;
    wchar_t list[1024] = {};
    DWORD bytes = sizeof list - sizeof(wchar_t);
    const bool read = RegQueryValueExW(order, L"ProviderOrder", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(list), &bytes) == ERROR_SUCCESS;
    RegCloseKey(order);
    if (!read)
        return out;
    std::u16string services = sys::fromWide(list);
    std::size_t from = 0;
    while (from <= services.size()) {
        std::size_t comma = services.find(u',', from);
        if (comma == std::u16string::npos)
            comma = services.size();
        const std::u16string service = services.substr(from, comma - from);
        from = comma + 1;
        if (service.empty())
            continue;
        // The display name lives with the provider's service; its key name stands in for it.
        const std::u16string key =
            u"SYSTEM\\CurrentControlSet\\Services\\" + service + u"\\NetworkProvider";
        wchar_t name[256] = {};
        DWORD size = sizeof name - sizeof(wchar_t);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, sys::wide(key), L"Name", RRF_RT_REG_SZ, nullptr, name,
                         &size) == ERROR_SUCCESS &&
            name[0])
            out.push_back(sys::fromWide(name));
        else
            out.push_back(service);
    }
    return out;
}

// NetInfo(request): 0 the kind of network the system offers ("WINNT" on the NT family,
// "WIN95" on the older one), 1 the tab-delimited names of the network providers installed,
// 2 the name under which the user is known to the network.
bool netInfo(Call& c) {
    switch (c.integer(1)) {
    case 0:
        return c.returnText(frame::osInfo().nt ? "WINNT" : "WIN95");
    case 1: {
        std::u16string list;
        for (const std::u16string& name : networkProviders()) {
            if (!list.empty())
                list.push_back(u'\t');
            list += name;
        }
        return sys::returnNarrow(c, list);
    }
    case 2: {
        wchar_t user[512] = {};
        DWORD size = 511;
        if (sys::networkUser(user, &size) != NO_ERROR) {
            size = 511;
            if (!GetUserNameW(user, &size))
                user[0] = 0;
        }
        return sys::returnNarrow(c, sys::fromWide(user));
    }
    default:
        return c.fail(kErrRequest);
    }
}

} // namespace

const Entry environmentBuiltins[] = {
    {core::kwComputerNameGet, guarded<computerNameGet>},
    {core::kwComputerNameSet, guarded<computerNameSet>},
    {core::kwEnvItemize, guarded<envItemize>},
    {core::kwEnvironSet, guarded<environSet>},
    {core::kwEnvironment, guarded<environment>},
    {core::kwNetInfo, guarded<netInfo>},
};
const std::size_t environmentBuiltinCount =
    sizeof environmentBuiltins / sizeof environmentBuiltins[0];

} // namespace kex::builtins
