/*
 * Turns status counts, identity lists and batch reports into finished strings, each in a text form
 * and a JSON form, without querying or printing anything itself. The JSON functions build a tree
 * from the shared helpers and pass it to Dump, while the text ones join lines as they go. Both
 * forms use the same test for an absent reservation, so "-" in text and null in JSON mean the
 * same.
 */
#include "inv_output.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "pc_protocol.h"

namespace zz::pc::inventory {

namespace {

using nlohmann::json;

// What a station or an operator named, or a folder a batch was named after,
// is kept as given: a byte that is not UTF-8 is shown as U+FFFD rather than
// ending the output.
std::string Dump(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

json ReservationJson(const Identity& identity) {
    const Reservation& r = identity.reservation;
    // Either field alone is enough to count as a reservation; with both empty the value becomes
    // JSON null. Where() must keep the same test.
    if (r.station.empty() && r.runId.empty()) return nullptr;
    return {
        {"station", r.station}, {"fixture", r.fixture}, {"port", r.port}, {"run_id", r.runId}, {"at", r.at}};
}

json IdentityJson(const Identity& identity) {
    return {{"id", identity.id},
            {"kind", identity.kind},
            {"state", StateName(identity.state)},
            {"batch", identity.batch},
            {"changed_at", identity.changedAt},
            {"reservation", ReservationJson(identity)}};
}

json StatesJson(const std::map<State, int64_t>& states) {
    // Starts as an object so that an empty map gives {} and not null. A state missing from the map
    // is left out here, whereas StatusText prints it as 0.
    json out = json::object();
    for (const auto& entry : states) out[StateName(entry.first)] = entry.second;
    return out;
}

// Pads by bytes and joins cells with two spaces: a 4-byte cell of width 6 gets 2 spaces, then the
// separator, so the next column starts at byte 8. A longer cell is kept whole and shifts the rest
// of its row.
std::string TableRow(const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        // The last cell is never padded, which avoids trailing spaces; n cells therefore read only
        // the first n - 1 widths.
        if (i + 1 < cells.size() && static_cast<int>(cell.size()) < widths[i])
            cell.resize(static_cast<size_t>(widths[i]), ' ');
        line += (i == 0 ? "" : "  ") + cell;
    }
    return line + "\n";
}

// "station/fixture port run" for a table, "-" for none.
std::string Where(const Identity& identity) {
    const Reservation& r = identity.reservation;
    if (r.station.empty() && r.runId.empty()) return "-";
    return Printable(r.station + "/" + r.fixture + " " + r.port + " run " + r.runId + " at " + r.at);
}

}  // namespace

std::string StatusText(const StatusCounts& counts) {
    // The kind column, then the states in AllStates() order. Head and rows both loop over
    // AllStates(), which keeps the columns aligned; more states may need more widths here.
    std::vector<int> widths = {6, 8, 8, 8, 8, 8};
    std::vector<std::string> head = {"kind"};
    for (State state : AllStates()) head.push_back(StateName(state));
    std::string out = TableRow(head, widths);
    for (const auto& kind : counts) {
        std::vector<std::string> cells = {kind.first};
        for (State state : AllStates()) {
            auto found = kind.second.find(state);
            cells.push_back(std::to_string(found == kind.second.end() ? 0 : found->second));
        }
        out += TableRow(cells, widths);
    }
    return out;
}

std::string StatusJson(const StatusCounts& counts) {
    json kinds = json::object();
    for (const auto& kind : counts) kinds[kind.first] = StatesJson(kind.second);
    return Dump(json{{"kinds", kinds}});
}

std::string ListText(const std::vector<Identity>& identities) {
    // The final 0 is a placeholder, as the last column is not padded.
    std::vector<int> widths = {17, 6, 8, 0};
    std::string out;
    for (const Identity& identity : identities)
        out += TableRow({identity.id, identity.kind, StateName(identity.state), Where(identity)}, widths);
    return out;
}

std::string ListJson(const std::vector<Identity>& identities) {
    json list = json::array();
    for (const Identity& identity : identities) list.push_back(IdentityJson(identity));
    return Dump(json{{"identities", list}});
}

std::string ReportText(const std::vector<BatchReport>& batches) {
    std::string out;
    for (const BatchReport& batch : batches) {
        char line[512];
        // at() throws std::out_of_range for a missing key, so a report must carry these three
        // states even when their count is 0.
        snprintf(line, sizeof line,
                 "batch %lld %s (%s, %s): %lld images; consumed %lld, in doubt %lld, free %lld\n",
                 static_cast<long long>(batch.batch), Printable(batch.name).c_str(), batch.kind.c_str(),
                 batch.importedAt.c_str(), static_cast<long long>(batch.count),
                 static_cast<long long>(batch.states.at(State::kConsumed)),
                 static_cast<long long>(batch.states.at(State::kInDoubt)),
                 static_cast<long long>(batch.states.at(State::kFree)));
        out += line;
        for (size_t i = 0; i < batch.consumed.size(); ++i) {
            // records runs parallel to consumed by index and may be shorter: with 3 consumed and 2
            // records, the third gets an empty string and no record part. The reference keeps the
            // conditional's temporary alive for the loop body.
            const std::string& record = i < batch.records.size() ? batch.records[i] : std::string();
            out += "  " + batch.consumed[i].id + "  " + Where(batch.consumed[i]) +
                   (record.empty() ? "" : "  record " + record) + "\n";
        }
    }
    return out;
}

std::string ReportJson(const std::vector<BatchReport>& batches) {
    json list = json::array();
    for (const BatchReport& batch : batches) {
        json consumed = json::array();
        for (size_t i = 0; i < batch.consumed.size(); ++i) {
            const std::string& record = i < batch.records.size() ? batch.records[i] : std::string();
            consumed.push_back({{"id", batch.consumed[i].id},
                                {"tv", ReservationJson(batch.consumed[i])},
                                {"record", record.empty() ? json(nullptr) : json(record)}});
        }
        list.push_back({{"batch", batch.batch},
                        {"name", batch.name},
                        {"kind", batch.kind},
                        {"imported_at", batch.importedAt},
                        {"count", batch.count},
                        {"states", StatesJson(batch.states)},
                        {"consumed", consumed}});
    }
    return Dump(json{{"batches", list}});
}

}  // namespace zz::pc::inventory
