// kexcore/builtins/window_system.cpp - facts about the window system and the operating system:
// WinMetrics, WinSysInfo and WinVersion.
#include <cstdio>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/instance.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrMetricsCode = 3124;
constexpr uint16_t kErrVersionRequest = 3203;
constexpr int32_t kLastClassicMetric = 99;    // 0..99: the numbered system metrics
constexpr int32_t kFirstLateMetric = 0x1000;  // 0x1000..0x2003: remote session and the like
constexpr int32_t kLastLateMetric = 0x2003;

// WinMetrics(code): the system metric of that number (the operating system's numbering).
bool winMetrics(Call& c) {
    const int32_t code = c.integer(1);
    const bool known = (code >= 0 && code <= kLastClassicMetric) ||
                       (code >= kFirstLateMetric && code <= kLastLateMetric);
    if (!known) return c.fail(kErrMetricsCode);
    return c.returnInt(GetSystemMetrics(code));
}

// WinSysInfo(): a comma-delimited list of the machine's facts: page size, lowest and highest
// application address, active processor mask, number of processors, processor type,
// allocation granularity, processor level, processor revision, processor architecture.
bool winSysInfo(Call& c) {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    char text[256];
    std::snprintf(text, sizeof text, "%lu,%lu,%lu,%lu,%lu,%lu,%lu,%u,%u,%u",
                  static_cast<unsigned long>(info.dwPageSize),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress)),
                  static_cast<unsigned long>(info.dwActiveProcessorMask),
                  static_cast<unsigned long>(info.dwNumberOfProcessors),
                  static_cast<unsigned long>(info.dwProcessorType),
                  static_cast<unsigned long>(info.dwAllocationGranularity),
                  static_cast<unsigned>(info.wProcessorLevel),
                  static_cast<unsigned>(info.wProcessorRevision),
                  static_cast<unsigned>(info.wProcessorArchitecture));
    return returnText(c, toWide(c.bds, text));
}

// WinVersion(request): 0 the minor version, 1 the major version, 2 the build number, 3 the
// platform (1 the older consumer family, 2 the NT family), 4 "major.minor.build".
bool winVersion(Call& c) {
    const frame::OsInfo& os = frame::osInfo();
    switch (c.integer(1)) {
    case 0: return c.returnInt(static_cast<int32_t>(os.minor));
    case 1: return c.returnInt(static_cast<int32_t>(os.major));
    case 2: return c.returnInt(static_cast<int32_t>(os.build));
    case 3: return c.returnInt(os.nt ? 2 : 1);
    case 4: {
        char text[48];
        std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>(os.major),
                      static_cast<unsigned>(os.minor), static_cast<unsigned>(os.build));
        return returnText(c, toWide(c.bds, text));
    }
    default: return c.fail(kErrVersionRequest);
    }
}

} // namespace

const Entry windowSystemBuiltins[] = {
    {core::kwWinMetrics, guarded<winMetrics>},
    {core::kwWinSysInfo, guarded<winSysInfo>},
    {core::kwWinVersion, guarded<winVersion>},
};
const std::size_t windowSystemBuiltinCount = sizeof windowSystemBuiltins / sizeof windowSystemBuiltins[0];

} // namespace kex::builtins
