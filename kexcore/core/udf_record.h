// kexcore/core/udf_record.h - the record of one user-defined function or subroutine, as the
// function module fills it and the keyword lookup reads it (BDS::udfs[] points to these).
#pragma once

#include <cstdint>

#include "instance.h"

namespace kex::core {

constexpr int kUdfMaxParams = 16;
constexpr int kUdfNameSize = 31;       // 30 characters + NUL
constexpr int kUdfRecordsPerBlock = 16; // records are allocated 16 to a block

struct UdfRecord {
    uint16_t paramCount;   // 0..16
    uint16_t nameLength;   // characters of `name`
    Handle body;           // movable block with a terminated copy of the body text
    char* bodyText;        // the body block, locked while the function is defined
    uint32_t startOffset;  // offset of the body's first line in the defining buffer
    uint32_t bodyLength;   // bytes of body text
    int32_t assignmentKey; // slot << 16 | record index of the assignment in progress, -1 none
    uint32_t subroutine;   // 1 for a subroutine (runs on its caller's variables), 0 for a function
    char name[kUdfNameSize];                       // lower case
    char paramNames[kUdfMaxParams][kUdfNameSize];  // as written
    char definingFile[kPathSize];                  // script file that held the definition
};

} // namespace kex::core
