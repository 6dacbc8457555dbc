// kexcore/extenders/extenders.h - what the rest of the library sees of extenders: AddExtender,
// the forwarding of calls to extender functions, their release when the instance ends, and
// the services that the exports for extenders forward to.
#pragma once

#include "os/win_types.h"

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"

namespace kex::extenders {

// AddExtender(file [, required version]): loads, queries, initialises and enumerates the
// library; false with the instance's error code set (1393..1664) on failure.
bool addExtender(BDS* bds, const char* file, bool versionGiven, int32_t requiredVersion);

// Calls extender function `id` (10000..10500) with the arguments of slots[1..argc], which the
// dispatcher has converted to the row's types; the dispatcher's forwarding target.
bool callExtenderFunction(BDS* bds, int32_t id, int argc, core::Value* result, core::Value* slots);

// Mode 99: every loaded extender gets its end-of-run call and is unloaded; its rows leave the
// process-wide table, and the instance's name cache forgets them.
void releaseExtenders(BDS* bds);

// The services behind the exports for extenders (kexcore/frame/exports.cpp); each locks the
// instance for the call, keeps its error code, and answers with a status number.
long dllVarHandler(HGLOBAL instance, const char* name, KexValue* value, long size, long request);
long dllVarHandlerW(HGLOBAL instance, const char16_t* name, KexValue* value, long size,
                    long request);
long dllStoreErrorInfo(HGLOBAL instance, const char* text);
long dllArrHandler(HGLOBAL instance, KexValue* array, const long subscripts[5], KexValue* value,
                   long size, long request);
long dllArrayServices(HGLOBAL instance, KexValue* array, long arraySize, void* buffer,
                      long bufferSize, long request);
long dllArrayStrings(HGLOBAL instance, KexValue* array, long size, bool toWide);
long dllArraySwapElements(HGLOBAL instance, KexValue* array, long size, const long i[5],
                          const long j[5]);
long dllBinaryServices(HGLOBAL instance, long value, long handle, long request);

} // namespace kex::extenders
