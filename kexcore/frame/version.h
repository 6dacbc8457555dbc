// kexcore/frame/version.h - the version string of this build of the library, as the error box
// and the version built-ins show it.
#pragma once

namespace kex::frame {

constexpr char kLibraryVersion[] = "1.0.0";

} // namespace kex::frame
