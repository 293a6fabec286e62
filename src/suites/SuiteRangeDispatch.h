// Dispatch of suites whose subtypes do not start at 1 (the media players
// from 0, the recorder from 5), on top of the rows and invokers of
// SuiteDispatch.h.
#ifndef ZUZUZIZEZAZ_SUITES_SUITERANGEDISPATCH_H
#define ZUZUZIZEZAZ_SUITES_SUITERANGEDISPATCH_H

#include <stddef.h>
#include <stdint.h>

#include "AT_CMD.h"
#include "suites/SuiteDispatch.h"

namespace zz::suite {

// True when row i holds subtype s32Lowest + i for every row.
template <int32_t s32Lowest, class Suite, size_t N>
constexpr bool IsDenseFrom(const SuiteRow<Suite> (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].s32SubType != s32Lowest + static_cast<int32_t>(i)) {
            return false;
        }
    }
    return true;
}

// Runs the row of cmd.s32SubType when the subtype minus s32Lowest, read as
// unsigned, is below the table size; one comparison rejects subtypes below
// and above the range. Unknown subtypes and gaps give false.
template <int32_t s32Lowest, class Suite, size_t N>
bool DispatchFrom(Suite& suite, const SuiteRow<Suite> (&rows)[N], const AT_CMD& cmd) {
    const uint32_t u32Index = static_cast<uint32_t>(cmd.s32SubType) - static_cast<uint32_t>(s32Lowest);
    if (u32Index >= N) {
        return false;
    }
    const Invoker<Suite> pInvoke = rows[u32Index].pInvoke;
    return pInvoke != nullptr && pInvoke(suite, cmd);
}

// Runs entry P0 of a selector table, P0 read as an unsigned 64-bit number;
// selectors beyond the table and gaps give false.
template <class Suite, size_t N>
bool DispatchBySelector(Suite& suite, const Invoker<Suite> (&selectors)[N], const AT_CMD& cmd) {
    const uint64_t u64Selector = static_cast<uint64_t>(cmd.s64Param[0]);
    if (u64Selector >= N) {
        return false;
    }
    const Invoker<Suite> pInvoke = selectors[u64Selector];
    return pInvoke != nullptr && pInvoke(suite, cmd);
}

}  // namespace zz::suite

#endif
