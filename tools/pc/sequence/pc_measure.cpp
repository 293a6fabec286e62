#include "pc_measure.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>

namespace zz::pc {

namespace {

const char kGap[] = " ... ";

bool IsNameStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of a "{NAME:" at `start`, or npos when none starts there.
size_t NameEnd(const std::string& text, size_t start) {
    if (start >= text.size() || text[start] != '{' || start + 1 >= text.size() ||
        !IsNameStart(text[start + 1]))
        return std::string::npos;
    size_t i = start + 2;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    return i < text.size() && text[i] == ':' ? i : std::string::npos;
}

// The closing brace of the value that opens at `start`: braces nest, a
// backslash takes the next character as it is (a pattern's "\{" or "\d{3}").
size_t CloseOf(const std::string& text, size_t start) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// Hexadecimal digits with an optional 0x, at most 64 bits.
bool ParseHexLimit(const std::string& text, uint64_t* pValue) {
    size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (i == text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsHexDigit(text[i]) || value > (UINT64_MAX >> 4)) return false;
        char c = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
        value = (value << 4) | static_cast<uint64_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
    }
    *pValue = value;
    return true;
}

// The length of a decimal number at the start of `text` (a sign, digits, a
// fraction), 0 when none is there.
size_t DecimalLength(const std::string& text, size_t start) {
    size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digits) return 0;
    if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    return i - start;
}

bool ParseDecLimit(const std::string& text, double* pValue) {
    if (text.empty() || DecimalLength(text, 0) != text.size()) return false;
    *pValue = strtod(text.c_str(), nullptr);
    return true;
}

// The length of hexadecimal digits (an optional 0x before them) at `start`.
size_t HexLength(const std::string& text, size_t start) {
    size_t i = start;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        IsHexDigit(text[i + 2]))
        i += 2;
    size_t digits = i;
    while (i < text.size() && IsHexDigit(text[i])) ++i;
    return i == digits ? 0 : i - start;
}

std::string HexShown(const std::string& digits) {
    std::string shown = "0x";
    size_t i = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 2 : 0;
    for (; i < digits.size(); ++i) shown += static_cast<char>(toupper(static_cast<unsigned char>(digits[i])));
    return shown;
}

// Parses the body of "{NAME:BODY}" into `*pSpec`.
bool ParseSpec(const std::string& name, const std::string& body, MeasureSpec* pSpec, std::string* pError) {
    MeasureSpec& spec = *pSpec;
    spec.name = name;
    size_t space = body.find(' ');
    const std::string kind = body.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : body.substr(space + 1);
    if (kind == "text") {
        spec.kind = MeasureSpec::kText;
        if (rest.compare(0, 8, "matches ") != 0 || rest.size() == 8) {
            *pError = name + ": text wants \"matches REGEX\"";
            return false;
        }
        spec.pattern = rest.substr(8);
        try {
            spec.regex = std::make_shared<const std::regex>(spec.pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            *pError = name + ": a bad pattern \"" + spec.pattern + "\": " + error.what();
            return false;
        }
        return true;
    }
    if (kind != "hex" && kind != "dec") {
        *pError = name + ": the type is hex, dec or text, not \"" + kind + "\"";
        return false;
    }
    spec.kind = kind == "hex" ? MeasureSpec::kHex : MeasureSpec::kDec;
    if (rest.compare(0, 3, "in ") != 0) {
        *pError = name + ": " + kind + " wants \"in LO..HI\"";
        return false;
    }
    std::string limits = rest.substr(3);
    size_t unitAt = limits.find(' ');
    if (unitAt != std::string::npos) {
        spec.unit = limits.substr(unitAt + 1);
        limits.resize(unitAt);
        if (spec.unit.empty() || spec.unit.find(' ') == 0) {
            *pError = name + ": one space before the unit";
            return false;
        }
    }
    size_t dots = limits.find("..");
    if (dots == std::string::npos) {
        *pError = name + ": limits are LO..HI, not \"" + limits + "\"";
        return false;
    }
    spec.low = limits.substr(0, dots);
    spec.high = limits.substr(dots + 2);
    bool wrongWay = false;
    if (spec.kind == MeasureSpec::kHex) {
        if (!ParseHexLimit(spec.low, &spec.hexLow) || !ParseHexLimit(spec.high, &spec.hexHigh)) {
            *pError =
                name + ": hex limits are hexadecimal numbers of at most 64 bits, not \"" + limits + "\"";
            return false;
        }
        spec.low = HexShown(spec.low);
        spec.high = HexShown(spec.high);
        wrongWay = spec.hexLow > spec.hexHigh;
    } else {
        if (!ParseDecLimit(spec.low, &spec.decLow) || !ParseDecLimit(spec.high, &spec.decHigh)) {
            *pError = name + ": dec limits are decimal numbers, not \"" + limits + "\"";
            return false;
        }
        wrongWay = spec.decLow > spec.decHigh;
    }
    if (wrongWay) {
        *pError = name + ": the limits are the wrong way round: " + spec.low + ".." + spec.high;
        return false;
    }
    return true;
}

// Whether `literal`, written right after a value of `kind`, starts with what
// the value itself would take: the value could then never be matched.
bool TakenBy(MeasureSpec::Kind kind, const std::string& literal) {
    if (literal.empty()) return false;
    if (kind == MeasureSpec::kHex) return IsHexDigit(literal[0]);
    if (kind == MeasureSpec::kDec)
        return IsDigit(literal[0]) || (literal[0] == '.' && literal.size() > 1 && IsDigit(literal[1]));
    return false;
}

bool CheckPart(const std::vector<Expectation::Segment>& part, const std::vector<MeasureSpec>& specs,
               std::string* pError) {
    for (size_t i = 0; i + 1 < part.size(); ++i) {
        if (!part[i].value) continue;
        const MeasureSpec& spec = specs[part[i].spec];
        const Expectation::Segment& next = part[i + 1];
        if (next.value) {
            *pError = spec.name + " and " + specs[next.spec].name +
                      " stand side by side: the first would take the second's text";
            return false;
        }
        if (TakenBy(spec.kind, next.literal)) {
            *pError = spec.name + " can never match: the text after it, \"" + next.literal +
                      "\", starts with what the value takes";
            return false;
        }
    }
    return true;
}

}  // namespace

bool NamesMeasurement(const std::string& expected) {
    for (size_t i = expected.find('{'); i != std::string::npos; i = expected.find('{', i + 1)) {
        if (NameEnd(expected, i) != std::string::npos) return true;
    }
    return false;
}

bool ParseExpectation(const std::string& expected, Expectation* pExpectation, std::string* pError) {
    Expectation& out = *pExpectation;
    out = Expectation();
    out.parts.emplace_back();
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        Expectation::Segment segment;
        segment.literal = literal;
        out.parts.back().push_back(segment);
        literal.clear();
    };
    for (size_t i = 0; i < expected.size();) {
        size_t nameEnd = NameEnd(expected, i);
        if (nameEnd != std::string::npos) {
            size_t close = CloseOf(expected, i);
            const std::string name = expected.substr(i + 1, nameEnd - i - 1);
            if (close == std::string::npos) {
                *pError = name + ": no closing }";
                return false;
            }
            MeasureSpec spec;
            if (!ParseSpec(name, expected.substr(nameEnd + 1, close - nameEnd - 1), &spec, pError))
                return false;
            for (const MeasureSpec& other : out.specs) {
                if (other.name == name) {
                    *pError = name + " is measured twice in the step";
                    return false;
                }
            }
            flush();
            Expectation::Segment segment;
            segment.value = true;
            segment.spec = out.specs.size();
            out.specs.push_back(spec);
            out.parts.back().push_back(segment);
            i = close + 1;
        } else if (expected.compare(i, sizeof kGap - 1, kGap) == 0 ||
                   (i + 4 == expected.size() && expected.compare(i, 4, " ...") == 0) ||
                   (i == 0 && expected.compare(0, 4, "... ") == 0)) {
            flush();
            if (!out.parts.back().empty()) out.parts.emplace_back();
            i += i == 0 || i + 4 == expected.size() ? 4 : sizeof kGap - 1;
        } else {
            literal += expected[i++];
        }
    }
    flush();
    if (out.parts.back().empty()) out.parts.pop_back();
    for (const std::vector<Expectation::Segment>& part : out.parts) {
        if (!CheckPart(part, out.specs, pError)) return false;
    }
    return true;
}

namespace {

// Matches one part at `pos` of `line`: the values it takes go to `*pFound`
// (by spec index); `*pEnd` is where the match ends.
bool MatchAt(const std::vector<Expectation::Segment>& part, const std::vector<MeasureSpec>& specs,
             const std::string& line, size_t pos, std::vector<std::string>* pFound, size_t* pEnd) {
    for (size_t s = 0; s < part.size(); ++s) {
        const Expectation::Segment& segment = part[s];
        if (!segment.value) {
            if (line.compare(pos, segment.literal.size(), segment.literal) != 0) return false;
            pos += segment.literal.size();
            continue;
        }
        const MeasureSpec& spec = specs[segment.spec];
        size_t length = 0;
        if (spec.kind == MeasureSpec::kHex) {
            length = HexLength(line, pos);
        } else if (spec.kind == MeasureSpec::kDec) {
            length = DecimalLength(line, pos);
        } else if (s + 1 < part.size()) {
            size_t next = line.find(part[s + 1].literal, pos);
            if (next == std::string::npos) return false;
            length = next - pos;
        } else {
            size_t last = line.find_last_not_of(" \t\r");
            length = last == std::string::npos || last < pos ? 0 : last + 1 - pos;
        }
        if (length == 0) return false;
        (*pFound)[segment.spec] = line.substr(pos, length);
        pos += length;
    }
    *pEnd = pos;
    return true;
}

// Where a value that opens a part may start: not inside a word or number.
bool ValueMayStart(const MeasureSpec& spec, const std::string& line, size_t pos) {
    if (pos == 0) return true;
    char before = line[pos - 1];
    if (spec.kind == MeasureSpec::kText) return before == ' ' || before == '\t';
    if (spec.kind == MeasureSpec::kHex) return !IsNameChar(before);
    return !IsDigit(before) && before != '.' && before != '+' && before != '-';
}

std::vector<std::string> Lines(const std::string& answer) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = answer.find('\n', start);
        lines.push_back(answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

std::string LimitsText(const Measurement& value) {
    if (value.kind == "text") return "matches " + value.pattern;
    std::string text = value.low + ".." + value.high;
    return value.unit.empty() ? text : text + " " + value.unit;
}

}  // namespace

MeasureVerdict Measure(const Expectation& expected, const std::string& answer,
                       std::vector<Measurement>* pValues, std::string* pReason) {
    pValues->clear();
    std::vector<std::string> found(expected.specs.size());
    const std::vector<std::string> lines = Lines(answer);
    size_t lineAt = 0, colAt = 0;  // where the next part is looked for
    for (const std::vector<Expectation::Segment>& part : expected.parts) {
        bool matched = false;
        for (; lineAt < lines.size() && !matched; ++lineAt, colAt = 0) {
            const std::string& line = lines[lineAt];
            for (size_t pos = colAt; pos <= line.size() && !matched; ++pos) {
                if (part[0].value && !ValueMayStart(expected.specs[part[0].spec], line, pos)) continue;
                size_t end = 0;
                if (MatchAt(part, expected.specs, line, pos, &found, &end)) {
                    matched = true;
                    colAt = end;
                }
            }
            if (matched) break;
        }
        if (!matched) {
            for (const Expectation::Segment& segment : part) {
                if (!segment.value) continue;
                *pReason = expected.specs[segment.spec].name + " not found in the answer";
                return MeasureVerdict::kNotFound;
            }
            *pReason = "\"" + part[0].literal + "\" not in the answer";
            return MeasureVerdict::kMismatch;
        }
    }
    MeasureVerdict verdict = MeasureVerdict::kPass;
    for (size_t i = 0; i < expected.specs.size(); ++i) {
        const MeasureSpec& spec = expected.specs[i];
        Measurement value;
        value.name = spec.name;
        value.unit = spec.unit;
        const std::string& text = found[i];
        if (spec.kind == MeasureSpec::kText) {
            value.kind = "text";
            value.value = text;
            value.pattern = spec.pattern;
            value.inLimits = std::regex_search(text, *spec.regex);
        } else if (spec.kind == MeasureSpec::kHex) {
            value.kind = "hex";
            value.value = HexShown(text);
            value.low = spec.low;
            value.high = spec.high;
            value.numeric = true;
            uint64_t number = 0;
            // More digits than 64 bits hold: above every limit.
            bool fits = ParseHexLimit(text, &number);
            value.number = MeasuredNumber(value.kind, value.value);
            value.inLimits = fits && number >= spec.hexLow && number <= spec.hexHigh;
        } else {
            value.kind = "dec";
            value.value = text;
            value.low = spec.low;
            value.high = spec.high;
            value.numeric = true;
            value.number = strtod(text.c_str(), nullptr);
            value.inLimits = value.number >= spec.decLow && value.number <= spec.decHigh;
        }
        if (!value.inLimits && verdict == MeasureVerdict::kPass) {
            verdict = MeasureVerdict::kOutOfLimits;
            *pReason = "out of limits: " + MeasuredText(value);
        }
        pValues->push_back(value);
    }
    return verdict;
}

double MeasuredNumber(const std::string& kind, const std::string& shown) {
    if (kind != "hex") return strtod(shown.c_str(), nullptr);
    uint64_t number = 0;
    return ParseHexLimit(shown, &number) ? static_cast<double>(number) : HUGE_VAL;
}

std::string MeasuredText(const Measurement& value) {
    if (value.kind == "text")
        return value.name + " " + value.value + (value.inLimits ? " " : " does not match ") +
               (value.inLimits ? LimitsText(value) : value.pattern);
    return value.name + " " + value.value + (value.inLimits ? " in " : " outside ") + LimitsText(value);
}

MeasureStats Statistics(const std::vector<double>& values, bool haveLimits, double low, double high,
                        size_t outside) {
    MeasureStats stats;
    stats.count = values.size();
    stats.outside = outside;
    stats.haveLimits = haveLimits;
    stats.low = low;
    stats.high = high;
    if (values.empty()) return stats;
    stats.min = *std::min_element(values.begin(), values.end());
    stats.max = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    stats.mean = sum / static_cast<double>(values.size());
    if (values.size() < 2) return stats;
    double squares = 0;
    for (double v : values) squares += (v - stats.mean) * (v - stats.mean);
    stats.stddev = sqrt(squares / static_cast<double>(values.size() - 1));
    if (haveLimits && stats.stddev > 0) {
        stats.haveCpk = true;
        stats.cpk = std::min(high - stats.mean, stats.mean - low) / (3 * stats.stddev);
    }
    return stats;
}

}  // namespace zz::pc
