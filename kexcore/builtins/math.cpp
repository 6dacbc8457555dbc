// kexcore/builtins/math.cpp - the number built-ins: Abs, Fabs, Int, Ceiling, Floor, Min, Max,
// Average, Random, the floating-point library functions (Sqrt, Exp, LogE, Log10, the
// trigonometric and hyperbolic functions) with their math-error mapping, and IsInt, IsFloat,
// IsNumber.
#include <cfloat>
#include <cmath>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "dispatcher.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

constexpr uint16_t kErrArgumentSyntax = 3068; // Function Syntax. Illegal delimiter found.
constexpr uint16_t kErrArgumentCount = 3066;  // Wrong Number of Arguments in Function
constexpr uint16_t kErrRandomRange = 1885;    // Random: Invalid range
constexpr std::size_t kMaxListArguments = 1024;

// ---- Integers -------------------------------------------------------------------------------

// |n| with 32-bit wrap-around: Abs(-2147483648) is -2147483648.
bool absInt(Call& call) {
    const auto n = static_cast<uint32_t>(call.integer(1));
    return call.returnInt(static_cast<int32_t>(call.integer(1) < 0 ? 0u - n : n));
}

// The argument already arrives as an integer (a float rounded half away from zero).
bool intOf(Call& call) { return call.returnInt(call.integer(1)); }

// Random(max): a whole number from 0 to max, from the run's generator (xorshift, seeded when
// the run starts).
bool randomInt(Call& call) {
    const int32_t max = call.integer(1);
    if (max < 0) return call.fail(kErrRandomRange);
    uint32_t x = call.bds->randomSeed ? call.bds->randomSeed : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    call.bds->randomSeed = x;
    const uint64_t span = static_cast<uint64_t>(max) + 1;
    return call.returnInt(static_cast<int32_t>((static_cast<uint64_t>(x) * span) >> 32));
}

// ---- Floating point -------------------------------------------------------------------------

// Hands a library result back, reporting what the library's error hook would: a NaN is a
// domain error, an infinity an overflow, a result too small for a normal double an underflow
// (which gives 0.0 and no error).
bool floatResult(Call& call, double r) {
    if (std::isnan(r)) {
        recordMathError(MathError::Domain);
        return call.returnFloat(1.0);
    }
    if (std::isinf(r)) {
        recordMathError(MathError::Overflow);
        return call.returnFloat(1.0);
    }
    if (r != 0.0 && std::fabs(r) < DBL_MIN) {
        recordMathError(MathError::Underflow);
        r = 0.0;
    }
    return call.returnFloat(r);
}

bool mathError(Call& call, MathError kind) {
    recordMathError(kind);
    return call.returnFloat(1.0);
}

// Arguments of the trigonometric functions beyond 2^63 have no significant fraction left.
constexpr double kTrigLimit = 9223372036854775808.0;

enum class Fn { Fabs, Ceiling, Floor, Sqrt, Exp, LogE, Log10, Sin, Cos, Tan, ASin, ACos, ATan,
                SinH, CosH, TanH };

template <Fn fn> bool floatFunction(Call& call) {
    const double x = call.real(1);
    if (std::isnan(x)) return mathError(call, MathError::Domain);
    switch (fn) {
    case Fn::Fabs: return floatResult(call, std::fabs(x));
    case Fn::Ceiling: return floatResult(call, std::ceil(x));
    case Fn::Floor: return floatResult(call, std::floor(x));
    case Fn::Sqrt:
        if (x < 0.0) return mathError(call, MathError::Domain);
        return floatResult(call, std::sqrt(x));
    case Fn::Exp: return floatResult(call, std::exp(x));
    case Fn::LogE:
    case Fn::Log10:
        if (x == 0.0) return mathError(call, MathError::Singularity);
        if (x < 0.0) return mathError(call, MathError::Domain);
        return floatResult(call, fn == Fn::LogE ? std::log(x) : std::log10(x));
    case Fn::Sin:
    case Fn::Cos:
    case Fn::Tan:
        if (std::fabs(x) >= kTrigLimit) return mathError(call, MathError::TotalLoss);
        return floatResult(call, fn == Fn::Sin ? std::sin(x) : fn == Fn::Cos ? std::cos(x)
                                                                             : std::tan(x));
    case Fn::ASin:
    case Fn::ACos:
        if (x < -1.0 || x > 1.0) return mathError(call, MathError::Domain);
        return floatResult(call, fn == Fn::ASin ? std::asin(x) : std::acos(x));
    case Fn::ATan: return floatResult(call, std::atan(x));
    case Fn::SinH: return floatResult(call, std::sinh(x));
    case Fn::CosH: return floatResult(call, std::cosh(x));
    case Fn::TanH: return floatResult(call, std::tanh(x));
    }
    return mathError(call, MathError::Other);
}

// ---- Min, Max, Average ----------------------------------------------------------------------

// Turns an argument of a variable list into a number: an integer when it is one or its text
// is one, else a float. False with 3057 (and the argument number) otherwise.
bool listNumber(Call& call, core::Value* v, int number) {
    if (v->flags & (KEX_VF_INT | KEX_VF_FLOAT)) return true;
    if ((v->flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT)) &&
        (core::toInteger(call.bds, v, true) || (!failed(call.bds) && core::toFloat(call.bds, v))))
        return true;
    if (!failed(call.bds)) call.badArgument(core::kErrNotNumber, number);
    return false;
}

double asDouble(const core::Value& v) { return (v.flags & KEX_VF_INT) ? v.ival : v.fval; }

// Max and Min: the largest or smallest argument, returned as the integer or float it is.
template <bool largest> bool extremeWork(Call& call) {
    text::OwnArguments args(call.bds);
    if (!args.read(kErrArgumentSyntax, kMaxListArguments)) return false;
    if (args.size() == 0) return call.fail(kErrArgumentCount);
    std::size_t best = 0;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (!listNumber(call, &args[k], static_cast<int>(k + 1))) return false;
        if (k == 0) continue;
        const core::Value &a = args[k], &b = args[best];
        const bool bothInt = (a.flags & KEX_VF_INT) && (b.flags & KEX_VF_INT);
        const bool better = bothInt ? (largest ? a.ival > b.ival : a.ival < b.ival)
                                    : (largest ? asDouble(a) > asDouble(b)
                                               : asDouble(a) < asDouble(b));
        if (better) best = k;
    }
    const core::Value& winner = args[best];
    if (winner.flags & KEX_VF_INT) return call.returnInt(winner.ival);
    return floatResult(call, winner.fval);
}

// Average: the mean of its arguments, always a float.
bool averageWork(Call& call) {
    text::OwnArguments args(call.bds);
    if (!args.read(kErrArgumentSyntax, kMaxListArguments)) return false;
    if (args.size() == 0) return call.fail(kErrArgumentCount);
    double sum = 0.0;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (!listNumber(call, &args[k], static_cast<int>(k + 1))) return false;
        sum += asDouble(args[k]);
    }
    return floatResult(call, sum / static_cast<double>(args.size()));
}

template <bool (*Work)(Call&)> bool guardedCall(Call& call) { return text::guarded(call, Work); }

// ---- IsInt, IsFloat, IsNumber ---------------------------------------------------------------

enum class NumberKind { None, Integer, Float };

// What the value is as a number: an integer value or a text that is a whole number (blanks
// before it and one sign allowed); a float value or a text that is a decimal number but no
// whole number; or neither. The value itself is not changed.
NumberKind numberKind(Call& call, const core::Value& value) {
    if (value.flags & KEX_VF_ARRAY) return NumberKind::None;
    if (value.flags & KEX_VF_INT) return NumberKind::Integer;
    if (value.flags & KEX_VF_FLOAT) return NumberKind::Float;
    const uint16_t savedError = call.bds->err.code;
    core::Value copy;
    if (!core::valueCopy(call.bds, &copy, &value)) {
        call.bds->err.code = savedError;
        return NumberKind::None;
    }
    NumberKind kind = NumberKind::None;
    if (core::toInteger(call.bds, &copy, false)) kind = NumberKind::Integer;
    else if (core::toFloat(call.bds, &copy)) kind = NumberKind::Float;
    core::valueRelease(call.bds, &copy);
    call.bds->err.code = savedError; // a text too large for a float is just no number
    return kind;
}

bool isInt(Call& call) {
    return call.returnInt(numberKind(call, call.arg[1]) == NumberKind::Integer);
}
bool isFloat(Call& call) {
    return call.returnInt(numberKind(call, call.arg[1]) == NumberKind::Float);
}
bool isNumber(Call& call) {
    return call.returnInt(numberKind(call, call.arg[1]) != NumberKind::None);
}

} // namespace

const Entry mathBuiltins[] = {
    {core::kwAbs, absInt},
    {core::kwInt, intOf},
    {core::kwRandom, randomInt},
    {core::kwFabs, floatFunction<Fn::Fabs>},
    {core::kwCeiling, floatFunction<Fn::Ceiling>},
    {core::kwFloor, floatFunction<Fn::Floor>},
    {core::kwSqrt, floatFunction<Fn::Sqrt>},
    {core::kwExp, floatFunction<Fn::Exp>},
    {core::kwLogE, floatFunction<Fn::LogE>},
    {core::kwLog10, floatFunction<Fn::Log10>},
    {core::kwSin, floatFunction<Fn::Sin>},
    {core::kwCos, floatFunction<Fn::Cos>},
    {core::kwTan, floatFunction<Fn::Tan>},
    {core::kwAsin, floatFunction<Fn::ASin>},
    {core::kwAcos, floatFunction<Fn::ACos>},
    {core::kwAtan, floatFunction<Fn::ATan>},
    {core::kwSinh, floatFunction<Fn::SinH>},
    {core::kwCosh, floatFunction<Fn::CosH>},
    {core::kwTanh, floatFunction<Fn::TanH>},
    {core::kwMax, guardedCall<extremeWork<true>>},
    {core::kwMin, guardedCall<extremeWork<false>>},
    {core::kwAverage, guardedCall<averageWork>},
    {core::kwIsInt, isInt},
    {core::kwIsFloat, isFloat},
    {core::kwIsNumber, isNumber},
};
const std::size_t mathBuiltinCount = sizeof mathBuiltins / sizeof mathBuiltins[0];

} // namespace kex::builtins
