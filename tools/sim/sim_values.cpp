/*
 * Turns one GETTER=SPEC text into a getter name and a function that yields that getter's next
 * value. ParseValueOption checks the name first, then has Numbers read the figures after the
 * optional form prefix, and only then picks the form that fits their count. Counters and random
 * state live behind shared pointers, so every copy of a returned function continues the same
 * sequence instead of starting over.
 */
#include "sim_values.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <memory>
#include <random>
#include <vector>

namespace zz::sim {

namespace {

bool Numbers(const std::string& text, std::vector<double>* pNumbers) {
    pNumbers->clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string field =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* pEnd = nullptr;
        errno = 0;
        double value = strtod(field.c_str(), &pEnd);
        // An empty field needs its own test, since strtod would leave pEnd at the terminator and
        // give 0; so "1,,2" and "1," fail. The 2e9 bound keeps a listed number within a 32-bit int
        // once rounded.
        if (field.empty() || *pEnd != '\0' || errno != 0 || !std::isfinite(value) || fabs(value) > 2e9)
            return false;
        pNumbers->push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Halves go away from zero: 2.5 gives 3, -2.5 gives -3.
int Rounded(double value) { return static_cast<int>(lround(value)); }

uint64_t NameHash(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same on every build
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace

bool ParseValueOption(const std::string& text, uint64_t seed, std::string* pGetter,
                      std::function<int()>* pNext, std::string* pError) {
    size_t equals = text.find('=');
    const std::string getter = text.substr(0, equals);
    bool named = !getter.empty() && (isalpha(static_cast<unsigned char>(getter[0])) || getter[0] == '_');
    for (char c : getter) named = named && (isalnum(static_cast<unsigned char>(c)) || c == '_');
    // Without "=" the name is the whole text, so npos must be refused before equals + 1 below
    // wraps to 0.
    if (equals == std::string::npos || !named) {
        *pError = "--value wants GETTER=SPEC (Y_Gain=128, Y_Gain=normal:128,2), not \"" + text + "\"";
        return false;
    }
    const std::string spec = text.substr(equals + 1);
    size_t colon = spec.find(':');
    const std::string form = colon == std::string::npos ? std::string() : spec.substr(0, colon);
    std::vector<double> numbers;
    if (!Numbers(colon == std::string::npos ? spec : spec.substr(colon + 1), &numbers)) {
        *pError = "--value " + getter + ": numbers separated by commas, not \"" + spec + "\"";
        return false;
    }
    *pGetter = getter;
    if (form.empty() && numbers.size() == 1) {
        const int value = Rounded(numbers[0]);
        *pNext = [value] { return value; };
    } else if (form == "seq") {
        auto next = std::make_shared<size_t>(0);
        *pNext = [numbers, next] {
            // The index stops at the last number: seq:5,7 answers 5, 7, 7.
            const double value = numbers[std::min(*next, numbers.size() - 1)];
            ++*next;
            return Rounded(value);
        };
    } else if (form == "ramp" && numbers.size() == 2) {
        // With ramp:10,0.5 the calls give 10, 11 (from 10.5), 11, 12 (from 11.5): rounding is per
        // call, so no error builds up.
        auto calls = std::make_shared<double>(0);
        *pNext = [numbers, calls] { return Rounded(numbers[0] + numbers[1] * (*calls)++); };
    } else if (form == "normal" && numbers.size() == 2 && numbers[1] >= 0) {
        // The same seed and getter name start the engine in the same state on each run.
        auto engine = std::make_shared<std::mt19937_64>(seed ^ NameHash(getter));
        auto normal = std::make_shared<std::normal_distribution<double>>(numbers[0], numbers[1]);
        *pNext = [engine, normal] { return Rounded((*normal)(*engine)); };
    } else {
        *pError = "--value " + getter +
                  ": SPEC is V, seq:V1,V2,..., ramp:START,STEP or normal:MEAN,SD, not \"" + spec + "\"";
        return false;
    }
    return true;
}

}  // namespace zz::sim
