// TV records: one record for every TV run, passed or not, stored in the
// inventory's database: where and when it ran, who ran which sequence with
// which tool, every step with its answer, the identities the run dealt with
// and the identity lines the TV reported. A rerun of a TV (the TV reports an
// identity line an earlier record holds) links to the latest such record.
// Records hold ids, states and the TV's answers; never a byte of a key image.
#ifndef ZUZUZIZEZAZ_INV_RECORDS_H
#define ZUZUZIZEZAZ_INV_RECORDS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "inventory.h"
#include "pc_script.h"
#include "pc_serve.h"

namespace zz::pc::inventory {

struct RecordStep {
    int64_t line = 0;     // of the sequence file
    std::string command;  // as written in the sequence
    std::string outcome;  // "passed", "unverified", "skipped" or "failed (REASON)"
    double seconds = 0;
    std::string answer;  // the TV's answer text
};

// A value a step measured.
struct RecordMeasurement {
    int64_t line = 0;  // of the step that measured it
    Measurement value;
};

struct TvRecord {
    std::string id;        // set when stored
    std::string previous;  // the latest earlier record of the same TV; empty: none
    std::string station, fixture, port;
    std::string startedAt, endedAt;  // UTC, ISO 8601 with Z
    std::string operatorName;
    std::string sequence, sequenceSha256;
    std::string toolVersion;
    std::string runId;
    std::string result;         // "passed", "failed" or "reconciled"
    std::string outcome;        // the run's outcome by name ("ok", "failed", "timeout", ...)
    bool stationFault = false;  // failed for a reason not the TV's (a stock-out, the database, ...)
    // Made with the record, never again: storing a record whose key a
    // stored one has stores nothing.
    std::string key;
    std::string spooledAt;  // UTC; when the station kept it while the database was away (empty: never)
    std::vector<RecordStep> steps;
    std::vector<RunIdentity> identities;
    std::vector<std::string> reported;
    std::vector<RecordMeasurement> measurements;  // in the order measured
};

// What every record of one program run shares.
struct RecordContext {
    std::string station;  // this station's name (default: the host name)
    std::string operatorName;
    std::string sequence;        // the sequence file as named
    std::string sequenceSha256;  // of its content
};

// The record of one TV's run on `fixture` at `port`.
TvRecord RecordFromRun(const RunReport& run, const RecordContext& context, const std::string& fixture,
                       const std::string& port);
// The SHA-256 of a file's content in hex; false when it cannot be read.
bool FileSha256(const std::string& path, std::string* pHex, std::string* pError);
// This host's name, the default station name.
std::string HostName();

// The user the tool runs as, who a record names without --operator.
std::string OsUser();
// The tool's version and the commit it was built from (1.0.0+1a2b3c4), as
// the records, JUnit reports and --version name it.
const char* ToolVersion();

// Which records `records show` shows.
struct RecordQuery {
    enum Kind { kMac, kKey, kSerial, kLast } kind = kLast;
    std::string value;  // the MAC, key id or serial
    int64_t last = 1;
};

class Records {
public:
    explicit Records(Inventory* pInventory) : m_db(pInventory->Database()) {}

    // Stores a record in one transaction and sets its id and its link to
    // the TV's earlier record. A record with the key of one stored before
    // is not stored again: it takes that one's id and link, and
    // `*pAlready` (when given) says so.
    bool Store(TvRecord* pRecord, std::string* pError, bool* pAlready = nullptr);
    // The records a query names, newest first.
    bool Show(const RecordQuery& query, std::vector<TvRecord>* pRecords, std::string* pError);
    // Every record that started at or after `since` (empty: all), of
    // `station` (empty: of every station), oldest first.
    bool Since(const std::string& since, std::vector<TvRecord>* pRecords, std::string* pError,
               const std::string& station = "");
    // The latest record naming identity `id`; empty when none does.
    bool LatestFor(const std::string& id, TvRecord* pRecord, bool* pFound, std::string* pError);

private:
    std::vector<TvRecord> Load(const std::vector<Row>& ids);
    Db& m_db;
};

// The licence report's TVs: each consumed image's TV as its latest record
// names it (station, fixture, port, run), with the record's id.
bool AttachRecords(Inventory* pInventory, std::vector<BatchReport>* pBatches, std::string* pError);

// A record whole, as readable text.
std::string RecordText(const TvRecord& record);
std::string RecordsJson(const std::vector<TvRecord>& records);
// One record as one line of JSON (no line end), and back: false when the
// text is not such a record.
std::string RecordLine(const TvRecord& record);
bool RecordFromLine(const std::string& line, TvRecord* pRecord);
// One row a record, RFC 4180 quoting, with a header row; each measurement
// a column of its own ("measurement.y_gain", its value) after the others.
std::string RecordsCsv(const std::vector<TvRecord>& records);
// One CSV field: quoted (RFC 4180) when it holds a comma, a quote or a line
// end; a field a spreadsheet would take as a formula (it starts with = + -
// @, a tab or a carriage return, and is not a plain number) gets a ' before it.
std::string CsvField(const std::string& field);

// What the board counts of a record: a TV that finished, passed or not,
// on its first run or not, and where it failed.
Finish FinishOfRecord(const TvRecord& record);
// Counts the TVs `station` finished since `since` (UTC ISO 8601), from
// their records, on the keeper's board: the counts of a shift survive the
// station's restart. False with the reason when they cannot be read.
bool CountEarlierRecords(Inventory* pInventory, const std::string& station, const std::string& since,
                         BoardKeeper* pKeeper, std::string* pError);

class RecordSpool;

// Stores the record of a run on the inventory's own connection (the
// station's, which its TVs take in turn) and sets the run's record id; the
// reason on standard error when it cannot be stored. `pPrevious`, when
// given, gets the id of the TV's earlier record (empty: none, the TV's
// first run). With a spool, the records it keeps are stored first, in
// order; a record that cannot be stored, or that would come before them,
// is kept there, said on standard error.
void StoreRunRecord(Inventory* pInventory, const RecordContext& context, const std::string& fixture,
                    const std::string& port, RunReport* pRun, std::string* pPrevious = nullptr,
                    RecordSpool* pSpool = nullptr);

}  // namespace zz::pc::inventory

#endif
