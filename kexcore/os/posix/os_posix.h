// kexcore/os/posix/os_posix.h - what the native build adds to the operating-system layer: the
// address-space reservations that a host makes on Windows with VirtualAlloc (the string heap),
// and a time limit on runs, which stands in for the user's Ctrl+Break.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kex::os {

// Reserves `bytes` of address space with no access; commitRegion makes pages usable and
// reservationSize finds the reservation again. nullptr when the system refuses.
void* reserveRegion(std::size_t bytes);
void releaseRegion(void* base);

// Runs started from now on are stopped as Ctrl+Break stops them once `milliseconds` have
// passed (checked whenever the statement loop pumps); 0 lifts the limit.
void setRunTimeLimit(uint32_t milliseconds);

// Whether console error reports and message boxes are written to standard error (the default)
// or dropped, as a fuzzer running thousands of failing scripts a second wants.
void showReports(bool shown);
bool reportsShown();

} // namespace kex::os
