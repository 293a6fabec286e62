// Measurements of a sequence step: values its answer holds, each checked
// against its limits.
//
// The expected text of a step ("=> TEXT") may name values:
//   {NAME:hex in LO..HI [UNIT]}     hexadecimal digits (an optional 0x), LO and HI hexadecimal
//   {NAME:dec in LO..HI [UNIT]}     a decimal number, a sign and a fraction allowed
//   {NAME:text matches REGEX}       the text up to what follows it, held to an ECMAScript pattern
// The text around them is matched as it stands, within one answer frame
// (one line of the answer). " ... " between two parts lets any text stand
// between them, across frames too, so one step measures values of several
// answer frames: "ADC COMP data : Y_Gain={y_gain:dec in 900..1100}, ... ADC RGB data : ...".
// A "{" that does not start "{NAME:" is text like any other.
#ifndef ZUZUZIZEZAZ_PC_MEASURE_H
#define ZUZUZIZEZAZ_PC_MEASURE_H

#include <stdint.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace zz::pc {

// One value a step measures, as the sequence writes it.
struct MeasureSpec {
    enum Kind { kHex, kDec, kText };
    std::string name;
    Kind kind = kDec;
    std::string low, high;  // the limits as written (hex, dec)
    std::string pattern;    // text
    std::string unit;       // optional, hex and dec
    uint64_t hexLow = 0, hexHigh = 0;
    double decLow = 0, decHigh = 0;
    std::shared_ptr<const std::regex> regex;
};

// The expected text of a step with the values it measures.
struct Expectation {
    struct Segment {
        bool value = false;
        std::string literal;  // a text segment
        size_t spec = 0;      // a value segment: its index in `specs`
    };
    std::vector<std::vector<Segment>> parts;  // separated by " ... "
    std::vector<MeasureSpec> specs;           // in the order they are written
};

// Whether an expected text names a value ("{NAME:" with NAME a name).
bool NamesMeasurement(const std::string& expected);

// Parses an expected text: false with `*pError` when a value is malformed,
// its limits are the wrong way round, its pattern is bad or it could never
// be matched (two values side by side, a value followed by text it would
// take as its own).
bool ParseExpectation(const std::string& expected, Expectation* pExpectation, std::string* pError);

// A value as measured.
struct Measurement {
    std::string name;
    std::string kind;       // "hex", "dec", "text"
    std::string value;      // as shown: "0x7F", "128", "V2.4.1"
    std::string low, high;  // as shown: "0x70", "0x8F"; empty for text
    std::string pattern;    // text
    std::string unit;
    bool numeric = false;
    double number = 0;  // hex and dec
    bool inLimits = false;
};

enum class MeasureVerdict {
    kPass,         // every value found and within its limits
    kOutOfLimits,  // every value found, one or more outside its limits
    kNotFound,     // a part holding a value is not in the answer
    kMismatch,     // a part of plain text is not in the answer
};

// Matches `expected` against a command's answer (its frames, one a line):
// the values found go to `*pValues` in the order written; `*pReason` says
// why it did not pass ("red_drive 0x9F outside 0x70..0x8F", "y_gain not
// found in the answer").
MeasureVerdict Measure(const Expectation& expected, const std::string& answer,
                       std::vector<Measurement>* pValues, std::string* pReason);

// "red_drive 0x7F in 0x70..0x8F", "y_gain 140 outside 120..135 counts",
// "sw_version V2.4.1 matches ^V2\.4\.".
std::string MeasuredText(const Measurement& value);

// The number a hex or dec value or limit shows ("0x7F": 127, "-3.5"); a
// hex value beyond 64 bits is HUGE_VAL.
double MeasuredNumber(const std::string& kind, const std::string& shown);

// The statistics of one measurement's values against its limits.
struct MeasureStats {
    size_t count = 0;
    size_t outside = 0;  // of the values, those outside their limits
    double mean = 0, stddev = 0, min = 0, max = 0;
    bool haveLimits = false;
    double low = 0, high = 0;  // the limits of the last value
    bool haveCpk = false;      // two or more values, spread above zero
    double cpk = 0;            // min(high - mean, mean - low) / (3 stddev)
};
// `stddev` is the sample standard deviation (n - 1); with one value it is 0
// and Cpk is not given.
MeasureStats Statistics(const std::vector<double>& values, bool haveLimits, double low, double high,
                        size_t outside);

}  // namespace zz::pc

#endif
