// kexcore/core/evaluator.h - the expression evaluator: a recursive-descent parser over the
// token stream with ten precedence levels, assignments to variables and array elements, and
// the call protocol that collects function arguments for the dispatcher.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

// ProcessSubExpression: evaluates the expression that starts at the current token into
// `result` (overwritten; the caller releases it). With `assignmentAllowed` a leading
// "name = ..." or "name[i] = ..." assigns; with `throughPointer` the target is the variable
// that the pointer captured in slot 0 leads to. `runningBuffer` is kept for error reports.
// Returns 1 when the error code is still 0, else 0; the current token is the one after the
// expression.
int32_t ProcessSubExpression(BDS* bds, Value* result, int32_t assignmentAllowed,
                             int32_t throughPointer, Handle runningBuffer);

// ProcessSubExpression for a whole statement whose value nobody reads afterwards (the
// statement executor): an assignment hands the right side's strings and array reference to
// the variable instead of copying them, so `result` keeps only its number.
int32_t evaluateStatement(BDS* bds, Value* result, int32_t throughPointer, Handle runningBuffer);

// One expression without assignment (an argument, a condition, a subscript). Used by the
// built-ins that read their own argument lists (StrCat and the other variable lists).
bool evaluateExpression(BDS* bds, Value* result);

// Error numbers of the evaluator.
constexpr uint16_t kErrIllegalSyntax = 3061;
constexpr uint16_t kErrDivideByZero = 3062;
constexpr uint16_t kErrBinaryOp = 3063;
constexpr uint16_t kErrUnaryOp = 3064;
constexpr uint16_t kErrParenthesis = 3065;
constexpr uint16_t kErrArgumentCount = 3066;
constexpr uint16_t kErrOpenParenthesis = 3067;
constexpr uint16_t kErrArgDelimiter = 3068;
constexpr uint16_t kErrAssignment = 3069;
constexpr uint16_t kErrTooManyDefined = 3070;
constexpr uint16_t kErrPastEnd = 3074;
constexpr uint16_t kErrNegativePower = 1351;
constexpr uint16_t kErrAddressOf = 3818;

// The integer arithmetic, bitwise, shift and logical operators (keyword row `op`) with 32-bit
// wrap-around: 0 with the result in `out`, or the error number the operation raises.
uint16_t integerOperation(int32_t op, int32_t x, int32_t y, int32_t* out);

} // namespace kex::core
