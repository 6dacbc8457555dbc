// kexcore/os/posix/os_posix.h - what the native build adds to the operating-system layer: the
// address-space reservations that a host makes on Windows with VirtualAlloc (the string heap).
#pragma once

#include <cstddef>

namespace kex::os {

// Reserves `bytes` of address space with no access; commitRegion makes pages usable and
// reservationSize finds the reservation again. nullptr when the system refuses.
void* reserveRegion(std::size_t bytes);
void releaseRegion(void* base);

} // namespace kex::os
