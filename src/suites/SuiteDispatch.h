// Table-driven dispatch of an AT command record to one of a suite's own
// virtual operations.
//
// A suite lists its subtypes in a dense table, one row per subtype from 1 on.
// A row names the operation to call; the parameters s64Param[0], [1], ... are
// converted to the operation's declared argument types, in order, by the
// argument rule below, unless the row names its own converters. A row without
// an operation is a gap and gives false.
//
// Argument rule (the command record carries signed 64-bit parameters):
//   enumeration, long, unsigned long  low 32 bits
//   unsigned short                    low 16 bits
//   signed char                       low 8 bits, read as signed
//   unsigned char, char               low 8 bits
//   bool                              true when the whole 64-bit value is non-zero
//   unsigned long long                the whole value
//   double                            the value converted from signed 64-bit
// long and unsigned long are 32 bits wide on the TV; on a host with 64-bit
// long they carry the same 32-bit value, sign- or zero-extended.
#ifndef ZUZUZIZEZAZ_SUITES_SUITEDISPATCH_H
#define ZUZUZIZEZAZ_SUITES_SUITEDISPATCH_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "AT_CMD.h"

namespace zz::suite {

template <class T>
T ArgFromParam(int64_t s64Param) {
    const uint64_t u64Bits = static_cast<uint64_t>(s64Param);
    if constexpr (std::is_same<T, bool>::value) {
        return s64Param != 0;
    } else if constexpr (std::is_enum<T>::value) {
        return static_cast<T>(static_cast<int32_t>(static_cast<uint32_t>(u64Bits)));
    } else if constexpr (std::is_same<T, long>::value) {
        return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(u64Bits)));
    } else if constexpr (std::is_same<T, unsigned long>::value) {
        return static_cast<unsigned long>(static_cast<uint32_t>(u64Bits));
    } else if constexpr (std::is_same<T, unsigned short>::value) {
        return static_cast<unsigned short>(u64Bits);
    } else if constexpr (std::is_same<T, signed char>::value) {
        return static_cast<signed char>(static_cast<int8_t>(static_cast<uint8_t>(u64Bits)));
    } else if constexpr (std::is_same<T, unsigned char>::value || std::is_same<T, char>::value) {
        return static_cast<T>(static_cast<uint8_t>(u64Bits));
    } else if constexpr (std::is_same<T, unsigned long long>::value) {
        return static_cast<unsigned long long>(u64Bits);
    } else {
        static_assert(std::is_same<T, double>::value, "argument type without a conversion rule");
        return static_cast<double>(s64Param);
    }
}

// Converter of the rule, for rows that name their converters.
template <class T>
struct AsDeclared {
    static T From(int64_t s64Param) { return ArgFromParam<T>(s64Param); }
};

// An unsigned char argument that receives 1 when the whole 64-bit parameter is
// non-zero and 0 otherwise (a flag carried in a byte).
struct AsFlagByte {
    static unsigned char From(int64_t s64Param) { return s64Param != 0 ? 1 : 0; }
};

template <class Op>
struct OpTraits;

template <class Suite, class... Args>
struct OpTraits<bool (Suite::*)(Args...)> {
    using SuiteType = Suite;
    static constexpr size_t kArgCount = sizeof...(Args);
};

template <class Suite>
using Invoker = bool (*)(Suite& suite, const AT_CMD& cmd);

// One row of a suite's dispatch table; pInvoke is null for a gap.
template <class Suite>
struct SuiteRow {
    int32_t s32SubType;
    Invoker<Suite> pInvoke;
};

template <class Suite, class... Args, class... Conv, size_t... I>
bool InvokeWith(Suite& suite, bool (Suite::*pOp)(Args...), const AT_CMD& cmd, std::index_sequence<I...>,
                Conv*...) {
    static_assert(sizeof...(I) <= AT_CMD_PARAM_COUNT, "more arguments than parameters");
    static_assert((std::is_same<decltype(Conv::From(int64_t())), Args>::value && ...),
                  "converter result differs from the declared argument type");
    // A call through the member pointer is a virtual call on the object.
    return (suite.*pOp)(Conv::From(cmd.s64Param[I])...);
}

template <class Op, Op pOp, class... Conv>
bool InvokeOp(typename OpTraits<Op>::SuiteType& suite, const AT_CMD& cmd) {
    return InvokeWith(suite, pOp, cmd, std::make_index_sequence<OpTraits<Op>::kArgCount>(),
                      static_cast<Conv*>(nullptr)...);
}

template <class Op, Op pOp>
struct CallByRule;

template <class Suite, class... Args, bool (Suite::*pOp)(Args...)>
struct CallByRule<bool (Suite::*)(Args...), pOp> {
    static constexpr Invoker<Suite> value = &InvokeOp<bool (Suite::*)(Args...), pOp, AsDeclared<Args>...>;
};

// Call<&Suite::Op>: call Op with every argument converted by the rule.
template <auto pOp>
constexpr auto Call = CallByRule<decltype(pOp), pOp>::value;

// CallWith<&Suite::Op, C0, C1, ...>: call Op with argument n converted by Cn.
template <auto pOp, class... Conv>
constexpr auto CallWith = &InvokeOp<decltype(pOp), pOp, Conv...>;

// A gap in the table: the subtype is known to be unused.
template <class Suite>
constexpr Invoker<Suite> kGap = nullptr;

// True when row i holds subtype i + 1 for every row.
template <class Suite, size_t N>
constexpr bool IsDense(const SuiteRow<Suite> (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].s32SubType != static_cast<int32_t>(i + 1)) {
            return false;
        }
    }
    return true;
}

// Runs the row of cmd.s32SubType. Subtype minus one, read as unsigned, must be
// below the table size; that one comparison also rejects 0 and negative
// subtypes. Unknown subtypes and gaps give false.
template <class Suite, size_t N>
bool Dispatch(Suite& suite, const SuiteRow<Suite> (&rows)[N], const AT_CMD& cmd) {
    const uint32_t u32Index = static_cast<uint32_t>(cmd.s32SubType) - 1u;
    if (u32Index > N - 1) {
        return false;
    }
    const Invoker<Suite> pInvoke = rows[u32Index].pInvoke;
    return pInvoke != nullptr && pInvoke(suite, cmd);
}

}  // namespace zz::suite

#endif
