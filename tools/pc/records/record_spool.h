// The TV records a station keeps while its database is away: one JSON
// object a line in a file of the station's own (mode 0600), appended as
// the records come and stored, in order, once the database answers again.
// A record carries its key: one stored again (a station stopped between
// storing the spool and emptying it) stores nothing the second time.
#ifndef ZUZUZIZEZAZ_RECORD_SPOOL_H
#define ZUZUZIZEZAZ_RECORD_SPOOL_H

#include <stddef.h>

#include <string>
#include <vector>

#include "inv_records.h"

namespace zz::pc::inventory {

class RecordSpool {
public:
    explicit RecordSpool(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    // Appends a record as one line, on the disk before it returns; false
    // with the reason. A last line cut short before it stays apart.
    bool Append(const TvRecord& record, std::string* pError);
    // The records kept, oldest first (none when there is no file). A line
    // that is no record (the last one, cut by a kill while it was written)
    // is left out, each said in `pNotes`. False when the file cannot be read.
    bool Read(std::vector<TvRecord>* pRecords, std::vector<std::string>* pNotes, std::string* pError);
    // Keeps `records` only, the file replaced whole; none: the file goes.
    bool Keep(const std::vector<TvRecord>& records, std::string* pError);

private:
    const std::string m_path;
};

// The spool of `station` in `dir`: the name made of the station's
// letters, digits, '.', '-' and '_', any other byte as %XX.
std::string SpoolPath(const std::string& dir, const std::string& station);
// Where a station keeps its spool: `logDir` when given, else the state
// folder of the station (systemd's $STATE_DIRECTORY, $XDG_STATE_HOME or
// ~/.local/state, then zuzuzizezaz), made when missing; false with the
// reason when there is none.
bool SpoolDirectory(const std::string& logDir, std::string* pDir, std::string* pError);

// Stores the records `pSpool` keeps, in order, each once, and keeps those
// not stored (the first that failed and those after it); what happened on
// standard error. True when the spool holds nothing any more; else false
// with the database's reason.
bool StoreSpooled(Inventory* pInventory, RecordSpool* pSpool, std::string* pError);

}  // namespace zz::pc::inventory

#endif
