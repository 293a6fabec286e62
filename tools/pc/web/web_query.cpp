/*
 * Turns the parameters of a records request into a RecordQuery, or into a reason that FindRecords
 * sends back with status 400. ParseRecordsQuery picks a branch by the parameter's name, has the
 * value checked for its form, and fills a local query that reaches the caller only on success.
 */
#include "web_query.h"

#include "inventory.h"
#include "pc_protocol.h"

namespace zz::pc::web {

namespace {

bool IsKeyId(const std::string& text) {
    if (text.size() != kKeyIdHexDigits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsSerial(const std::string& text) {
    if (text.size() != kSerialChars) return false;
    // A space (0x20) and '~' (0x7E) pass; a byte past 0x7F fails whether char is signed (negative,
    // so below 0x20) or not.
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool ParseLast(const std::string& text, int64_t* pLast) {
    // At most four digits keep the value far from overflow: "0007" gives 7, "9999" is parsed and
    // then fails the range.
    if (text.empty() || text.size() > 4) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxLast) return false;
    *pLast = value;
    return true;
}

}  // namespace

bool ParseRecordsQuery(const std::multimap<std::string, std::string>& params, inventory::RecordQuery* pQuery,
                       std::string* pReason) {
    using inventory::RecordQuery;
    // A multimap counts repeats, so key=a&key=b has size 2 and is refused; past this test begin()
    // is valid.
    if (params.size() != 1) {
        *pReason = "give exactly one of mac, key, serial or last";
        return false;
    }
    const std::string& name = params.begin()->first;
    const std::string& value = params.begin()->second;
    RecordQuery query;
    // Only the check needs this number: the query carries the MAC as the text the request gave.
    uint64_t mac = 0;
    if (name == "mac") {
        if (!inventory::ParseMac(value, &mac)) {
            *pReason = "mac takes a MAC address: 00:1A:2B:00:00:00";
            return false;
        }
        query = {RecordQuery::kMac, value, 0};
    } else if (name == "key") {
        if (!IsKeyId(value)) {
            *pReason =
                "key takes a key image id: " + std::to_string(kKeyIdHexDigits) + " lower-case hex digits";
            return false;
        }
        query = {RecordQuery::kKey, value, 0};
    } else if (name == "serial") {
        if (!IsSerial(value)) {
            *pReason = "serial takes a serial number: " + std::to_string(kSerialChars) +
                       " printable ASCII characters";
            return false;
        }
        query = {RecordQuery::kSerial, value, 0};
    } else if (name == "last") {
        int64_t last = 0;
        if (!ParseLast(value, &last)) {
            *pReason = "last takes a number from 1 to " + std::to_string(kMaxLast);
            return false;
        }
        query = {RecordQuery::kLast, "", last};
    } else {
        *pReason = "unknown parameter; give one of mac, key, serial or last";
        return false;
    }
    *pQuery = query;
    return true;
}

}  // namespace zz::pc::web
