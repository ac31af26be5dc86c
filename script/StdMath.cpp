#include "script/StdMath.h"

#include "script/SquirrelStdLib.h"
#include "script/StdRegistration.h"

#include <cmath>
#include <cstdlib>

namespace halvo::script {

namespace {

constexpr double kPi = 3.14159265358979323846;

SQFloat argument(HSQUIRRELVM v, SQInteger idx) {
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

template <double (*F)(double)> SQInteger unary(HSQUIRRELVM v) {
    sq_pushfloat(v, static_cast<SQFloat>(F(static_cast<double>(argument(v, 2)))));
    return 1;
}

template <double (*F)(double, double)> SQInteger binary(HSQUIRRELVM v) {
    sq_pushfloat(
        v, static_cast<SQFloat>(F(static_cast<double>(argument(v, 2)), static_cast<double>(argument(v, 3)))));
    return 1;
}

double cSqrt(double x) {
    return std::sqrt(x);
}
double cSin(double x) {
    return std::sin(x);
}
double cCos(double x) {
    return std::cos(x);
}
double cTan(double x) {
    return std::tan(x);
}
double cAsin(double x) {
    return std::asin(x);
}
double cAcos(double x) {
    return std::acos(x);
}
double cAtan(double x) {
    return std::atan(x);
}
double cLog(double x) {
    return std::log(x);
}
double cLog10(double x) {
    return std::log10(x);
}
double cExp(double x) {
    return std::exp(x);
}
double cFloor(double x) {
    return std::floor(x);
}
double cCeil(double x) {
    return std::ceil(x);
}
double cFabs(double x) {
    return std::fabs(x);
}
double cAtan2(double y, double x) {
    return std::atan2(y, x);
}
double cPow(double x, double y) {
    return std::pow(x, y);
}

SQInteger mathAbs(HSQUIRRELVM v) {
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    // Negated in unsigned arithmetic: the smallest integer wraps to itself instead of being undefined.
    const auto magnitude = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
    sq_pushinteger(v, static_cast<SQInteger>(magnitude));
    return 1;
}

SQInteger mathSrand(HSQUIRRELVM v) {
    SQInteger seed = 0;
    sq_getinteger(v, 2, &seed);
    std::srand(static_cast<unsigned>(seed));
    return 0;
}

SQInteger mathRand(HSQUIRRELVM v) {
    sq_pushinteger(v, static_cast<SQInteger>(std::rand()));
    return 1;
}

const SQRegFunction kMathGlobals[] = {
    {"sqrt", unary<cSqrt>, 2, ".n"},     {"sin", unary<cSin>, 2, ".n"},   {"cos", unary<cCos>, 2, ".n"},
    {"asin", unary<cAsin>, 2, ".n"},     {"acos", unary<cAcos>, 2, ".n"}, {"log", unary<cLog>, 2, ".n"},
    {"log10", unary<cLog10>, 2, ".n"},   {"tan", unary<cTan>, 2, ".n"},   {"atan", unary<cAtan>, 2, ".n"},
    {"atan2", binary<cAtan2>, 3, ".nn"}, {"pow", binary<cPow>, 3, ".nn"}, {"floor", unary<cFloor>, 2, ".n"},
    {"ceil", unary<cCeil>, 2, ".n"},     {"exp", unary<cExp>, 2, ".n"},   {"srand", mathSrand, 2, ".n"},
    {"rand", mathRand, 1, nullptr},      {"fabs", unary<cFabs>, 2, ".n"}, {"abs", mathAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT StdMath::registerLibrary(HSQUIRRELVM v) {
    StdRegistration::addFunctions(v, -1, kMathGlobals);
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, RAND_MAX);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, static_cast<SQFloat>(kPi));
    sq_newslot(v, -3, SQFalse);
    return SQ_OK;
}

} // namespace halvo::script

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
    return halvo::script::StdMath::registerLibrary(v);
}
