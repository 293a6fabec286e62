/*
 * Turns a finished run into a TV record, keeps it in the database and gives it back as text, JSON,
 * CSV or a board finish. StoreRunRecord builds the record with RecordFromRun, lets the spool's
 * older records go first and then calls Records::Store, or appends to the spool when storing
 * fails. Show, Since and LatestFor select ids and leave it to Load to rebuild whole records from
 * them. The random record key ties these paths together: it travels with the record through its
 * JSON line, so storing the same record a second time finds the first row.
 */
#include "inv_records.h"

#include <ctype.h>
#include <limits.h>
#include <pwd.h>
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pc_events.h"
#include "pc_identity.h"
#include "pc_program.h"
#include "record_spool.h"
#include "zz_version.h"

#ifndef ZZ_TOOL_VERSION
#define ZZ_TOOL_VERSION "unknown"
#endif

namespace zz::pc::inventory {

namespace {

using json = nlohmann::json;

// A NULL column and an empty text come out the same, so callers test for empty() where the
// database means "no value", as with previous_id.
std::string Text(const std::optional<std::string>& value) { return value ? *value : std::string(); }

// The columns a record is read from, in this order.
const char kRecordColumns[] =
    "id, previous_id, station, fixture, port, started_at, ended_at, operator, sequence, sequence_sha256, "
    "tool_version, run_id, result, outcome, record_key, spooled_at, station_fault";

// The fields have a fixed width and run from year to second, so two such texts compare as strings
// in time order. Time 0 gives "1970-01-01T00:00:00Z", 20 characters, which fits the buffer.
std::string UtcText(time_t when) {
    struct tm utc;
    gmtime_r(&when, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The skipped test comes first, so a skipped step is not reported as failed whatever its `passed`
// says. FinishOfRecord takes these words apart again: it looks for the prefix "failed" and for the
// reason between the parentheses, so a change of wording here has to be made there too.
std::string StepOutcome(const StepReport& step) {
    if (step.skipped) return "skipped";
    if (!step.passed) return step.reason.empty() ? "failed" : "failed (" + step.reason + ")";
    return step.unverified ? "unverified" : "passed";
}

// A line the TV reported that names an identity (not one of its error texts).
bool NamesIdentity(const std::string& line) { return !line.empty() && line.compare(0, 6, "Error ") != 0; }

// Three decimals are what the database keeps of a step's seconds: 1.23456 is stored as "1.235",
// and Load reads that rounded value back.
std::string Fixed(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string IdentityText(const RunIdentity& identity) {
    return identity.kind + " " + identity.id + " " + identity.state + " (" + identity.role + ")";
}

// A text measurement carries its pattern, the others carry their limits and, when there is one, a
// unit. MeasurementsFromJson accepts the absent fields as empty, so both shapes read back.
json MeasurementsJson(const std::vector<RecordMeasurement>& measurements) {
    // Starting from json::array() makes an empty list print as [] instead of null.
    json list = json::array();
    for (const RecordMeasurement& m : measurements) {
        const Measurement& v = m.value;
        json entry = {{"line", m.line},
                      {"name", v.name},
                      {"kind", v.kind},
                      {"value", v.value},
                      {"in_limits", v.inLimits}};
        if (v.kind == "text") {
            entry["pattern"] = v.pattern;
        } else {
            entry["low"] = v.low;
            entry["high"] = v.high;
            if (!v.unit.empty()) entry["unit"] = v.unit;
        }
        list.push_back(entry);
    }
    return list;
}

// The key names are the contract with RecordFromJson, which reads a record's line back. A name
// changed on one side only is taken there as a missing field: it is silently left empty, or the
// record is refused if it is one of the required ones.
json RecordJson(const TvRecord& record) {
    json steps = json::array();
    for (const RecordStep& step : record.steps)
        steps.push_back({{"line", step.line},
                         {"command", step.command},
                         {"outcome", step.outcome},
                         {"seconds", step.seconds},
                         {"answer", step.answer}});
    json identities = json::array();
    for (const RunIdentity& identity : record.identities)
        identities.push_back({{"kind", identity.kind},
                              {"id", identity.id},
                              {"state", identity.state},
                              {"role", identity.role}});
    return {{"id", record.id},
            {"previous", record.previous.empty() ? json(nullptr) : json(record.previous)},
            {"station", record.station},
            {"fixture", record.fixture},
            {"port", record.port},
            {"started_at", record.startedAt},
            {"ended_at", record.endedAt},
            {"operator", record.operatorName},
            {"sequence", record.sequence},
            {"sequence_sha256", record.sequenceSha256},
            {"tool_version", record.toolVersion},
            {"run_id", record.runId},
            {"result", record.result},
            {"outcome", record.outcome},
            {"station_fault", record.stationFault},
            {"key", record.key},
            {"spooled_at", record.spooledAt.empty() ? json(nullptr) : json(record.spooledAt)},
            {"steps", steps},
            {"identities", identities},
            {"reported", record.reported},
            {"measurements", MeasurementsJson(record.measurements)}};
}

// A text field of `j`; false when it is there and no text.
bool TextField(const json& j, const char* name, std::string* pValue) {
    auto it = j.find(name);
    // RecordJson writes null for an empty `previous` or `spooled_at`, so null has to pass like an
    // absent field. The target then keeps the value it had, which is empty for a fresh record.
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    *pValue = it->get<std::string>();
    return true;
}

// Appends to the list as it goes, so after false it may hold the entries before the bad one.
// RecordFromJson hands in the list of its local record, which is dropped in that case.
bool MeasurementsFromJson(const json& list, std::vector<RecordMeasurement>* pMeasurements) {
    for (const json& entry : list) {
        // is_object has to be asked first, because value() throws on anything but an object. A
        // missing line number yields null, which is no integer, and the entry is refused.
        if (!entry.is_object() || !entry.value("line", json()).is_number_integer()) return false;
        RecordMeasurement m;
        m.line = entry["line"].get<int64_t>();
        Measurement& v = m.value;
        for (auto field : {std::make_pair("name", &v.name), std::make_pair("kind", &v.kind),
                           std::make_pair("value", &v.value), std::make_pair("pattern", &v.pattern),
                           std::make_pair("low", &v.low), std::make_pair("high", &v.high),
                           std::make_pair("unit", &v.unit)})
            if (!TextField(entry, field.first, field.second)) return false;
        v.inLimits = entry.value("in_limits", false);
        // `numeric` and `number` are not in the JSON. They are worked out again from kind and
        // value, in the same way as Load does for database rows.
        v.numeric = v.kind != "text";
        v.number = v.numeric ? MeasuredNumber(v.kind, v.value) : 0;
        pMeasurements->push_back(m);
    }
    return true;
}

// Reads into a local record and moves it out at the end, so *pRecord is untouched when the line is
// refused.
bool RecordFromJson(const json& j, TvRecord* pRecord) {
    // This also catches text that did not parse: RecordFromLine then passes a discarded value,
    // which is not an object.
    if (!j.is_object()) return false;
    TvRecord r;
    const std::pair<const char*, std::string*> texts[] = {{"id", &r.id},
                                                          {"previous", &r.previous},
                                                          {"station", &r.station},
                                                          {"fixture", &r.fixture},
                                                          {"port", &r.port},
                                                          {"started_at", &r.startedAt},
                                                          {"ended_at", &r.endedAt},
                                                          {"operator", &r.operatorName},
                                                          {"sequence", &r.sequence},
                                                          {"sequence_sha256", &r.sequenceSha256},
                                                          {"tool_version", &r.toolVersion},
                                                          {"run_id", &r.runId},
                                                          {"result", &r.result},
                                                          {"outcome", &r.outcome},
                                                          {"key", &r.key},
                                                          {"spooled_at", &r.spooledAt}};
    for (const auto& field : texts)
        if (!TextField(j, field.first, field.second)) return false;
    // Station, fixture, start time and result are required. The other texts may be missing and
    // stay empty.
    if (r.station.empty() || r.fixture.empty() || r.startedAt.empty() || r.result.empty()) return false;
    r.stationFault = j.value("station_fault", false);
    // value() returns the list by value, and the range-for keeps that temporary alive for the
    // whole loop. An absent "steps" gives an empty array and no steps.
    for (const json& step : j.value("steps", json::array())) {
        if (!step.is_object() || !step.value("line", json()).is_number_integer()) return false;
        RecordStep s;
        s.line = step["line"].get<int64_t>();
        if (!TextField(step, "command", &s.command) || !TextField(step, "outcome", &s.outcome) ||
            !TextField(step, "answer", &s.answer))
            return false;
        s.seconds = step.value("seconds", 0.0);
        r.steps.push_back(s);
    }
    for (const json& identity : j.value("identities", json::array())) {
        RunIdentity id;
        if (!identity.is_object() || !TextField(identity, "kind", &id.kind) ||
            !TextField(identity, "id", &id.id) || !TextField(identity, "state", &id.state) ||
            !TextField(identity, "role", &id.role))
            return false;
        r.identities.push_back(id);
    }
    for (const json& line : j.value("reported", json::array())) {
        if (!line.is_string()) return false;
        r.reported.push_back(line.get<std::string>());
    }
    if (!MeasurementsFromJson(j.value("measurements", json::array()), &r.measurements)) return false;
    *pRecord = std::move(r);
    return true;
}

// What a record keeps of the TV's lines: a line that is image bytes as
// characters only as its digest (taken once: a shown line stays as it is).
void KeepShown(TvRecord* pRecord) {
    // Reported lines go through ShownLine, while answers and measured values, which may span
    // several lines, go through ShownText.
    for (std::string& line : pRecord->reported) line = ShownLine(line);
    for (RecordStep& step : pRecord->steps) step.answer = ShownText(step.answer);
    for (RecordMeasurement& m : pRecord->measurements) m.value.value = ShownText(m.value.value);
}

// 16 random bytes become 32 hex digits, and the extra byte of the buffer takes the terminator.
// Uniqueness rests on the randomness alone, so stations need not agree on a counter.
std::string NewRecordKey() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// A database error of the records names them.
template <typename Work>
bool RecordsGuarded(std::string* pError, Work work) {
    return Guarded(pError, work, "TV records: ");
}

}  // namespace

const char* ToolVersion() { return ZZ_VERSION_TEXT; }

// Names the effective user. A user id without a passwd entry still gives a usable name: id 1234
// becomes "uid 1234".
std::string OsUser() {
    const passwd* pUser = getpwuid(geteuid());
    return pUser != nullptr ? pUser->pw_name : "uid " + std::to_string(geteuid());
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, because gethostname need not terminate a name it
    // cuts short; the last byte stays zero from the initialisation. An empty name counts as a
    // failure and gives "station".
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

// Hashes the file in pieces, so its size does not matter for memory. *pHex is set only on success,
// as 64 hex digits; an empty file gives the digest of no bytes.
bool FileSha256(const std::string& path, std::string* pHex, std::string* pError) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *pError = "cannot read " + path;
        return false;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char buffer[8192];
    // The last, short read reports failure although it delivered bytes, which is why gcount is
    // asked as well. With 10000 bytes the first read takes 8192, the second fails but leaves 1808
    // to hash, and the third delivers 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer),
                                  static_cast<unsigned long long>(in.gcount()));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    *pHex = hex;
    return true;
}

// Builds the record in memory only; `id` and `previous` stay empty until Store fills them. Every
// call draws a new key, so a second attempt to store the same run must reuse this record. Calling
// this again would make a record that Store cannot recognise as the same.
TvRecord RecordFromRun(const RunReport& run, const RecordContext& context, const std::string& fixture,
                       const std::string& port) {
    TvRecord record;
    record.station = context.station;
    record.fixture = fixture;
    record.port = port;
    // A run that did not stamp its times ended now and took its seconds.
    time_t now = time(nullptr);
    record.endedAt = run.endedAt.empty() ? UtcText(now) : run.endedAt;
    // Adding 0.5 before the cast rounds to the nearest whole second: 12.6 becomes 13.1 and counts
    // as 13, 12.4 becomes 12.9 and counts as 12.
    record.startedAt =
        run.startedAt.empty() ? UtcText(now - static_cast<time_t>(run.seconds + 0.5)) : run.startedAt;
    record.operatorName = context.operatorName;
    record.sequence = context.sequence;
    record.sequenceSha256 = context.sequenceSha256;
    record.toolVersion = ToolVersion();
    record.runId = run.runId;
    // FinishOfRecord compares with the word "passed", so these two words are data and not just
    // display.
    record.result = run.Passed() ? "passed" : "failed";
    record.outcome = OutcomeName(run.RunOutcome());
    record.stationFault = StationFault(run);
    record.key = NewRecordKey();
    for (const StepReport& step : run.steps)
        record.steps.push_back({static_cast<int64_t>(step.step.lineNumber), step.step.command,
                                StepOutcome(step), step.seconds, step.result.answer});
    record.identities = run.identities;
    record.reported = run.reported;
    // A measurement keeps the line number of its step. That number is the link by which
    // FinishOfRecord finds the measurements of the failed step.
    for (const StepReport& step : run.steps)
        for (const Measurement& value : step.measurements)
            record.measurements.push_back({static_cast<int64_t>(step.step.lineNumber), value});
    KeepShown(&record);
    return record;
}

// Stores the record and its four lists in one transaction and fills in `id` and `previous`. A
// record whose key is already in the table is not stored twice: the call succeeds with the ids of
// the stored row and sets *pAlready. The caller's record is changed in any case, since its lines
// are reduced to their shown form first.
bool Records::Store(TvRecord* pRecord, std::string* pError, bool* pAlready) {
    // Repeated here because a record need not come from RecordFromRun; it may have been read from
    // a JSON line. It also has to precede the search for the earlier record, which compares with
    // lines stored in their shown form.
    KeepShown(pRecord);
    if (pAlready != nullptr) *pAlready = false;
    return RecordsGuarded(pError, [&] {
        // The transaction is opened before the key is looked up, so the lookup, the search for the
        // previous record and the inserts belong together.
        WriteTransaction tx(&m_db);
        if (!pRecord->key.empty()) {
            std::vector<Row> stored =
                m_db.Query("SELECT id, previous_id FROM tv_records WHERE record_key = $1", {pRecord->key});
            // Leaving without a commit is right here, as nothing has been written. A record with
            // an empty key skips this test and is inserted every time.
            if (!stored.empty()) {
                pRecord->id = Text(stored[0].at(0));
                pRecord->previous = Text(stored[0].at(1));
                if (pAlready != nullptr) *pAlready = true;
                return true;
            }
        }
        // The TV's earlier record: the latest one holding a line it reports now.
        std::string sql = "SELECT MAX(record_id) FROM record_reported WHERE line IN (";
        std::vector<Param> lines;
        for (const std::string& line : pRecord->reported) {
            // Empty lines and error texts must not take part in the search. Two different TVs can
            // report the same error text and would otherwise be linked as reruns of one another.
            if (!NamesIdentity(line)) continue;
            lines.emplace_back(line);
            // Placeholders are numbered from 1 as lines are added: two lines give "IN ($1, $2",
            // and the closing parenthesis is appended when the query is sent. The lines themselves
            // travel as parameters and not as SQL text.
            sql += (lines.size() > 1 ? ", $" : "$") + std::to_string(lines.size());
        }
        std::string previous;
        // Without a line to look for, the query is skipped, as the list in IN would be empty, and
        // the record starts a chain of its own. MAX returns one row even when nothing matches,
        // holding NULL, so at(0).at(0) is there and Text makes it empty.
        if (!lines.empty()) previous = Text(m_db.Query(sql + ")", lines).at(0).at(0));
        // The TV's records form a chain: a later rerun that reported other
        // lines still belongs to it, so the link goes to the chain's end.
        // Each step goes to a higher id: the walk ends.
        while (!previous.empty()) {
            // If record 8 names 5 as its previous and 9 names 8, a match on 5 walks to 8, then 9,
            // finds nothing later and stops at 9. Should two records name the same previous one,
            // the higher id is followed.
            std::string later = Text(m_db.Query("SELECT MAX(id) FROM tv_records WHERE previous_id = $1",
                                                {static_cast<int64_t>(std::stoll(previous))})
                                         .at(0)
                                         .at(0));
            if (later.empty()) break;
            previous = later;
        }
        const TvRecord& r = *pRecord;
        // The parameters follow the order of the column list, so a new column needs its name, its
        // placeholder and its value in matching places. An empty previous id, key or spool time is
        // stored as NULL and not as empty text.
        std::vector<Row> rows = m_db.Query(
            "INSERT INTO tv_records (station, fixture, port, started_at, ended_at, operator, sequence, "
            "sequence_sha256, tool_version, run_id, result, previous_id, outcome, record_key, spooled_at, "
            "station_fault) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) "
            "RETURNING id",
            {r.station, r.fixture, r.port, r.startedAt, r.endedAt, r.operatorName, r.sequence,
             r.sequenceSha256, r.toolVersion, r.runId, r.result,
             previous.empty() ? Param(nullptr) : Param(static_cast<int64_t>(std::stoll(previous))), r.outcome,
             r.key.empty() ? Param(nullptr) : Param(r.key),
             r.spooledAt.empty() ? Param(nullptr) : Param(r.spooledAt), int64_t{r.stationFault ? 1 : 0}});
        const int64_t id = FirstInt(rows);
        // `ord` is the position in the list. Load sorts by it, because rows have no order of their
        // own; the other three lists are stored in the same way.
        for (size_t i = 0; i < r.steps.size(); ++i) {
            const RecordStep& step = r.steps[i];
            m_db.Execute(
                "INSERT INTO record_steps (record_id, ord, line, command, outcome, seconds, answer) VALUES "
                "($1, "
                "$2, $3, $4, $5, $6, $7)",
                {id, static_cast<int64_t>(i), step.line, step.command, step.outcome, Fixed(step.seconds),
                 step.answer});
        }
        for (size_t i = 0; i < r.identities.size(); ++i) {
            const RunIdentity& identity = r.identities[i];
            m_db.Execute(
                "INSERT INTO record_identities (record_id, ord, kind, identity_id, state, role) VALUES ($1, "
                "$2, "
                "$3, $4, $5, $6)",
                {id, static_cast<int64_t>(i), identity.kind, identity.id, identity.state, identity.role});
        }
        for (size_t i = 0; i < r.reported.size(); ++i)
            m_db.Execute("INSERT INTO record_reported (record_id, ord, line) VALUES ($1, $2, $3)",
                         {id, static_cast<int64_t>(i), r.reported[i]});
        for (size_t i = 0; i < r.measurements.size(); ++i) {
            const RecordMeasurement& m = r.measurements[i];
            const Measurement& v = m.value;
            m_db.Execute(
                "INSERT INTO record_measurements (record_id, ord, line, name, kind, value, low, high, "
                "pattern, "
                "unit, in_limits) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                {id, static_cast<int64_t>(i), m.line, v.name, v.kind, ShownText(v.value), v.low, v.high,
                 v.pattern, v.unit, int64_t{v.inLimits ? 1 : 0}});
        }
        tx.Commit();
        // The caller's record gets its ids only after the commit, so a failure before that does
        // not leave it naming a row that was not kept.
        pRecord->id = std::to_string(id);
        pRecord->previous = previous;
        return true;
    });
}

// Takes rows whose first column is a record id and returns the records in that same order, so the
// caller's ORDER BY decides the order of the result. It throws or returns like the queries inside
// it; its callers run it within RecordsGuarded.
std::vector<TvRecord> Records::Load(const std::vector<Row>& ids) {
    std::vector<TvRecord> records;
    for (const Row& idRow : ids) {
        const std::string id = Text(idRow.at(0));
        std::vector<Row> rows =
            m_db.Query(std::string("SELECT ") + kRecordColumns + " FROM tv_records WHERE id = $1",
                       {static_cast<int64_t>(std::stoll(id))});
        // An id without a row is passed over, so the result can be shorter than `ids`.
        if (rows.empty()) continue;
        const Row& row = rows[0];
        TvRecord record;
        // These pointers must stand in the order of kRecordColumns, since the columns are assigned
        // by position. A swap would compile and quietly put values into the wrong fields.
        std::string* fields[] = {
            &record.id,       &record.previous,       &record.station,     &record.fixture,
            &record.port,     &record.startedAt,      &record.endedAt,     &record.operatorName,
            &record.sequence, &record.sequenceSha256, &record.toolVersion, &record.runId,
            &record.result,   &record.outcome,        &record.key,         &record.spooledAt};
        // There are 16 text fields, so the loop takes columns 0 to 15 and column 16 is
        // station_fault, which is converted apart. A new text column belongs before station_fault
        // in both lists.
        const size_t count = sizeof fields / sizeof fields[0];
        for (size_t i = 0; i < count; ++i) *fields[i] = Text(row.at(i));
        record.stationFault = Text(row.at(count)) == "1";
        const std::vector<Param> key = {static_cast<int64_t>(std::stoll(id))};
        for (const Row& step : m_db.Query("SELECT line, command, outcome, seconds, answer FROM record_steps "
                                          "WHERE record_id = $1 ORDER BY ord",
                                          key))
            record.steps.push_back({std::stoll(Text(step[0])), Text(step[1]), Text(step[2]),
                                    std::stod(Text(step[3])), Text(step[4])});
        for (const Row& identity : m_db.Query("SELECT kind, identity_id, state, role FROM record_identities "
                                              "WHERE record_id = $1 ORDER BY ord",
                                              key))
            record.identities.push_back(
                {Text(identity[0]), Text(identity[1]), Text(identity[2]), Text(identity[3])});
        for (const Row& line :
             m_db.Query("SELECT line FROM record_reported WHERE record_id = $1 ORDER BY ord", key))
            record.reported.push_back(Text(line[0]));
        for (const Row& m : m_db.Query("SELECT line, name, kind, value, low, high, pattern, unit, in_limits "
                                       "FROM record_measurements WHERE record_id = $1 ORDER BY ord",
                                       key)) {
            RecordMeasurement measured;
            measured.line = std::stoll(Text(m[0]));
            Measurement& v = measured.value;
            v.name = Text(m[1]);
            v.kind = Text(m[2]);
            v.value = Text(m[3]);
            v.low = Text(m[4]);
            v.high = Text(m[5]);
            v.pattern = Text(m[6]);
            v.unit = Text(m[7]);
            v.inLimits = Text(m[8]) == "1";
            // Derived values are not stored; they are computed again from kind and value, as
            // MeasurementsFromJson does.
            v.numeric = v.kind != "text";
            v.number = v.numeric ? MeasuredNumber(v.kind, v.value) : 0;
            record.measurements.push_back(measured);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Finds records by count or by identity, newest first in both cases. Finding none is a success
// with an empty list; false means the database failed, and the list is then empty too, having been
// cleared at the start.
bool Records::Show(const RecordQuery& query, std::vector<TvRecord>* pRecords, std::string* pError) {
    pRecords->clear();
    return RecordsGuarded(pError, [&] {
        std::vector<Row> ids;
        if (query.kind == RecordQuery::kLast) {
            ids = m_db.Query("SELECT id FROM tv_records ORDER BY id DESC LIMIT $1", {query.last});
        } else {
            std::string value = query.value;
            uint64_t mac = 0;
            // A MAC that parses is rewritten in MacText's spelling, so other spellings that
            // ParseMac accepts find the same record. Text that does not parse is looked up as it
            // stands and simply may not match.
            if (query.kind == RecordQuery::kMac && ParseMac(value, &mac)) value = MacText(mac);
            // The kind is tested along with the id, so a serial number asked for does not bring up
            // a key image with the same text. The third case covers whatever is neither a MAC nor
            // a serial number. These are fixed texts, so they can be joined into the SQL, while
            // the value goes in as a parameter.
            const char* kindTest = query.kind == RecordQuery::kMac      ? "kind = 'mac'"
                                   : query.kind == RecordQuery::kSerial ? "kind = 'serial'"
                                                                        : "kind NOT IN ('mac', 'serial')";
            // DISTINCT keeps a record from being listed twice when it names the same identity in
            // more than one row.
            ids = m_db.Query(
                std::string("SELECT DISTINCT record_id FROM record_identities WHERE identity_id = $1 "
                            "AND ") +
                    kindTest + " ORDER BY record_id DESC",
                {value});
        }
        *pRecords = Load(ids);
        return true;
    });
}

// The bound is inclusive and is compared with started_at as stored, so `since` should have the
// form UtcText writes. The order is that of the ids, which is the order of storing: a record that
// waited in the spool comes after records stored before it, even if its run began earlier. An
// empty station means every station.
bool Records::Since(const std::string& since, std::vector<TvRecord>* pRecords, std::string* pError,
                    const std::string& station) {
    pRecords->clear();
    return RecordsGuarded(pError, [&] {
        *pRecords = Load(
            station.empty()
                ? m_db.Query("SELECT id FROM tv_records WHERE started_at >= $1 ORDER BY id", {since})
                : m_db.Query("SELECT id FROM tv_records WHERE station = $1 AND started_at >= $2 ORDER BY id",
                             {station, since}));
        return true;
    });
}

// Looks only at rows where the identity was consumed, so a run that left it in doubt does not
// count. Finding nothing is a success with *pFound false, and *pRecord is then untouched. The
// highest id counts as the latest.
bool Records::LatestFor(const std::string& id, TvRecord* pRecord, bool* pFound, std::string* pError) {
    *pFound = false;
    return RecordsGuarded(pError, [&] {
        // HAVING removes the single NULL row that MAX gives when nothing matches. Without it Load
        // would get an empty id, and std::stoll would throw on it.
        std::vector<TvRecord> records =
            Load(m_db.Query("SELECT MAX(record_id) FROM record_identities WHERE identity_id = $1 AND state = "
                            "'consumed' HAVING MAX(record_id) IS NOT NULL",
                            {id}));
        if (!records.empty()) {
            *pRecord = std::move(records[0]);
            *pFound = true;
        }
        return true;
    });
}

// Fills in, for the consumed identities of a batch, where and in which run they were recorded, and
// the record's id. A database error stops it midway and leaves the batches before that point
// already filled.
bool AttachRecords(Inventory* pInventory, std::vector<BatchReport>* pBatches, std::string* pError) {
    Records records(pInventory);
    for (BatchReport& batch : *pBatches) {
        // `records` runs parallel to `consumed`, index by index. Sizing it with empty texts first
        // means that an identity without a record is skipped below and still keeps its place.
        batch.records.assign(batch.consumed.size(), std::string());
        for (size_t i = 0; i < batch.consumed.size(); ++i) {
            TvRecord record;
            bool found = false;
            if (!records.LatestFor(batch.consumed[i].id, &record, &found, pError)) return false;
            if (!found) continue;
            Reservation& tv = batch.consumed[i].reservation;
            tv.station = record.station;
            tv.fixture = record.fixture;
            tv.port = record.port;
            // A record without a run id leaves the one from the reservation standing, while
            // station, fixture and port are replaced in any case.
            if (!record.runId.empty()) tv.runId = record.runId;
            batch.records[i] = record.id;
        }
    }
    return true;
}

// Texts from the record go through Printable before they are joined, while the line breaks and
// indentation are added outside it, so the layout does not depend on what a TV answered.
std::string RecordText(const TvRecord& r) {
    std::string out = "record " + r.id +
                      (r.previous.empty() ? "" : " (rerun; previous record " + r.previous + ")") + ": " +
                      r.result + "\n";
    const std::pair<const char*, const std::string*> fields[] = {
        {"station", &r.station},   {"fixture", &r.fixture},       {"port", &r.port},
        {"started", &r.startedAt}, {"ended", &r.endedAt},         {"operator", &r.operatorName},
        {"sequence", &r.sequence}, {"sha256", &r.sequenceSha256}, {"tool", &r.toolVersion},
        {"run", &r.runId}};
    for (const auto& field : fields)
        out += "  " + std::string(field.first) + ": " + Printable(*field.second) + "\n";
    if (!r.spooledAt.empty())
        out +=
            "  spooled: " + Printable(r.spooledAt) + " (kept by the station while the database was away)\n";
    out += "  identities:\n";
    for (const RunIdentity& identity : r.identities) out += "    " + Printable(IdentityText(identity)) + "\n";
    out += "  reported by the TV:\n";
    for (const std::string& line : r.reported) out += "    " + Printable(line) + "\n";
    if (!r.measurements.empty()) out += "  measured:\n";
    for (const RecordMeasurement& m : r.measurements)
        out += "    line " + std::to_string(m.line) + "  " + Printable(MeasuredText(m.value)) + "\n";
    out += "  steps:\n";
    for (const RecordStep& step : r.steps) {
        out += "    line " + std::to_string(step.line) + "  " + Printable(step.command) + "  " +
               Printable(step.outcome) + "  (" + Fixed(step.seconds) + " s)\n";
        // Splits the answer at its newlines and puts a mark before each part. "a\nb" gives two
        // lines; "a\n" gives one, because `start` then equals the size and the loop ends; an empty
        // answer gives none.
        for (size_t start = 0; start < step.answer.size();) {
            size_t end = step.answer.find('\n', start);
            if (end == std::string::npos) end = step.answer.size();
            out += "      | " + Printable(step.answer.substr(start, end - start)) + "\n";
            start = end + 1;
        }
    }
    return out;
}

std::string RecordsJson(const std::vector<TvRecord>& records) {
    json list = json::array();
    for (const TvRecord& record : records) list.push_back(RecordJson(record));
    // With the replace handler, bytes that are not valid UTF-8 are replaced in the output. The
    // default handler would throw and lose the whole listing over one bad answer.
    return json{{"records", list}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// An indent of -1 prints without line breaks, and newlines inside texts are escaped, so a record
// is exactly one line. RecordFromLine is its reverse.
std::string RecordLine(const TvRecord& record) {
    return RecordJson(record).dump(-1, ' ', false, json::error_handler_t::replace);
}

bool RecordFromLine(const std::string& line, TvRecord* pRecord) {
    // With exceptions switched off, broken text, such as a line cut short, gives a discarded value
    // and so a plain false.
    return RecordFromJson(json::parse(line, nullptr, false), pRecord);
}

namespace {

// Accepts a sign, digits and a fraction, nothing else: "-3.5" and "+7" pass, while "-", "-3." and
// "-3+1" do not. The last one matters, since a spreadsheet would calculate it. CsvField calls this
// only for a field that is not empty.
bool IsPlainNumber(const std::string& field) {
    size_t at = field[0] == '-' || field[0] == '+' ? 1 : 0;
    const size_t digits = at;
    while (at < field.size() && isdigit(static_cast<unsigned char>(field[at]))) ++at;
    if (at == digits) return false;
    if (at < field.size() && field[at] == '.') {
        const size_t fraction = ++at;
        while (at < field.size() && isdigit(static_cast<unsigned char>(field[at]))) ++at;
        if (at == fraction) return false;
    }
    // Anything left over after the number makes it text.
    return at == field.size();
}

}  // namespace

// The formula guard comes before the quoting, so that the apostrophe ends up inside the quotes.
// The field =A1,"x" first becomes '=A1,"x" and then "'=A1,""x""". A field without comma, quote or
// line break is returned unquoted.
std::string CsvField(const std::string& field) {
    std::string text = field;
    // A spreadsheet takes a cell that starts so as a formula: the quote
    // makes it text. A plain number ("-3.5", a measured value) stays one.
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos && !IsPlainNumber(text))
        text = "'" + text;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Writes one row for a record. Its identities, reported lines and steps are joined with newlines
// inside a single cell, which CsvField then quotes. Measurements get a column per name, collected
// over all the records first because the header has to be complete before the first row.
std::string RecordsCsv(const std::vector<TvRecord>& records) {
    auto row = [](const std::vector<std::string>& fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
        return line + "\r\n";
    };
    // Every measurement any record holds, in the order first measured.
    std::vector<std::string> names;
    for (const TvRecord& r : records)
        for (const RecordMeasurement& m : r.measurements)
            if (std::find(names.begin(), names.end(), m.value.name) == names.end())
                names.push_back(m.value.name);
    // The 17 fixed columns must match the order of `fields` below, and the measurement columns
    // follow in the order of `names` in both places.
    std::vector<std::string> header = {
        "id",       "previous",   "station",  "fixture",         "port",         "started_at",
        "ended_at", "operator",   "sequence", "sequence_sha256", "tool_version", "run_id",
        "result",   "identities", "reported", "steps",           "spooled_at"};
    for (const std::string& name : names) header.push_back("measurement." + name);
    std::string out = row(header);
    for (const TvRecord& r : records) {
        std::string identities, reported, steps;
        for (const RunIdentity& identity : r.identities)
            identities += (identities.empty() ? "" : "\n") + IdentityText(identity);
        for (const std::string& line : r.reported) reported += (reported.empty() ? "" : "\n") + line;
        for (const RecordStep& step : r.steps)
            steps += (steps.empty() ? "" : "\n") + std::to_string(step.line) + " " + step.command + " => " +
                     step.outcome + " (" + Fixed(step.seconds) + " s): " + step.answer;
        std::vector<std::string> fields = {
            r.id,           r.previous, r.station,        r.fixture,     r.port,  r.startedAt, r.endedAt,
            r.operatorName, r.sequence, r.sequenceSha256, r.toolVersion, r.runId, r.result,    identities,
            reported,       steps,      r.spooledAt};
        for (const std::string& name : names) {
            std::string cell;
            // There is no break, so when a record measured the same name more than once, the last
            // value fills the cell. A record without that measurement gets an empty cell, which
            // keeps the columns aligned.
            for (const RecordMeasurement& m : r.measurements)
                if (m.value.name == name) cell = m.value.value;
            fields.push_back(cell);
        }
        out += row(fields);
    }
    return out;
}

// Reduces a record to what the board needs. It works from the record alone, so a run read back
// from the database counts the same way as one just finished. A record without a previous one is
// taken as the TV's first run.
Finish FinishOfRecord(const TvRecord& r) {
    Finish finish;
    finish.station = r.station;
    finish.fixture = r.fixture;
    finish.at = r.endedAt;
    finish.passed = r.result == "passed";
    finish.firstRun = r.previous.empty();
    finish.stationFault = r.stationFault;
    finish.outcome = r.outcome;
    finish.recordId = r.id;
    for (const RecordStep& step : r.steps) {
        // "failed (REASON)", as the record keeps a failed step's outcome.
        if (step.outcome.compare(0, 6, "failed") != 0) continue;
        finish.failedStep = Printable(step.command);
        const size_t open = step.outcome.find('(');
        // In "failed (timeout)" the parenthesis is at 7 and the size is 16, so 7 characters from
        // position 8 give "timeout". Searching the first opening one and testing the last
        // character keeps a reason that has parentheses of its own whole. A plain "failed" leaves
        // the reason empty.
        if (open != std::string::npos && step.outcome.back() == ')')
            finish.reason = Printable(step.outcome.substr(open + 1, step.outcome.size() - open - 2));
        for (const RecordMeasurement& m : r.measurements)
            if (m.line == step.line && !m.value.inLimits) finish.outOfLimits.push_back(m.value.name);
        // The first failed step explains the run, and later ones are not looked at.
        break;
    }
    // The last identity of a kind wins. When a TV is provisioned again, the replaced identity is
    // listed before the fresh one, so the fresh one is shown.
    for (const RunIdentity& identity : r.identities) {
        if (identity.kind == "mac") finish.mac = identity.id;
        if (identity.kind == "serial") finish.serial = identity.id;
    }
    return finish;
}

// Feeds the keeper with the station's records since the given time, in the order they were stored.
// They are all loaded before the first is counted, so a database error leaves the keeper
// unchanged.
bool CountEarlierRecords(Inventory* pInventory, const std::string& station, const std::string& since,
                         BoardKeeper* pKeeper, std::string* pError) {
    std::vector<TvRecord> earlier;
    if (!Records(pInventory).Since(since, &earlier, pError, station)) return false;
    for (const TvRecord& record : earlier) pKeeper->CountEarlier(FinishOfRecord(record));
    return true;
}

// Returns nothing because a record that cannot be stored must not change the run's result; trouble
// is only complained about. The run's recordId and *pPrevious are set only when the record reached
// the database, so they stay as they were when it went to the spool.
void StoreRunRecord(Inventory* pInventory, const RecordContext& context, const std::string& fixture,
                    const std::string& port, RunReport* pRun, std::string* pPrevious, RecordSpool* pSpool) {
    std::string error;
    TvRecord record = RecordFromRun(*pRun, context, fixture, port);
    // What the spool keeps goes first: the records stay in the order of their runs.
    const bool behind = pSpool != nullptr && !StoreSpooled(pInventory, pSpool, &error);
    // While the spool could not be emptied, the new record is not tried against the database at
    // all, even if that would work by now; it joins the end of the spool. `error` then holds the
    // reason from StoreSpooled, otherwise the one from Store.
    if (!behind && Records(pInventory).Store(&record, &error)) {
        pRun->recordId = record.id;
        if (pPrevious != nullptr) *pPrevious = record.previous;
        return;
    }
    if (pSpool == nullptr) {
        Complain(fixture + ": the TV record was not stored: " + error);
        return;
    }
    // Stamped before Append, so that the spooled copy itself says it was kept back. The key drawn
    // in RecordFromRun goes along with it, which lets a later Store recognise a record that had
    // reached the database after all.
    record.spooledAt = Inventory::NowUtc();
    std::string spoolError;
    if (pSpool->Append(record, &spoolError))
        Complain(fixture + ": the TV record is kept in " + pSpool->Path() +
                 " until the database answers: " + error);
    else
        Complain(fixture + ": the TV record was not stored: " + error + "; nor kept: " + spoolError);
}

}  // namespace zz::pc::inventory
