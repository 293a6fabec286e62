// Run logs that trace back: one file a TV and run, DIR/NAME-YYYYmmddTHHMMSSZ.log
// (the run's start in UTC), created anew and never overwritten, and opened
// by a header that names when, with what tool, where and which sequence.
#ifndef ZUZUZIZEZAZ_PC_RUNLOG_H
#define ZUZUZIZEZAZ_PC_RUNLOG_H

#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "pc_report_context.h"
#include "pc_station.h"

namespace zz::pc {

// "20261226T003000Z": a time in UTC as a log's name carries it.
std::string LogStamp(time_t when);

// Creates DIR/NAME-STAMP.log exclusively; when that name is taken (another
// run began in the same second) NAME-STAMP-2.log, -3, ... Null with the
// reason when none can be made; `*pPath` is the file's name.
FILE* CreateRunLog(const std::string& dir, const std::string& name, time_t start, std::string* pPath,
                   std::string* pError);

// The header a log starts with: one "# KEY  VALUE" line each for the start,
// the tool's version, the station, the fixture (the TV's name), its port,
// the sequence and its SHA-256.
std::string RunLogHeader(const ReportContext& context, const StationTv& tv, time_t start);

// Makes DIR when missing and creates every TV's log with its header;
// false with the reason (the logs opened so far are in `*pLogs` for the
// caller to close).
bool OpenRunLogs(const std::string& dir, const std::vector<StationTv>& tvs, const ReportContext& context,
                 time_t start, std::vector<FILE*>* pLogs, std::vector<std::string>* pPaths,
                 std::string* pError);

// Whether a report can be written to `path` once the run has ended,
// checked before anything is sent: an existing file must be a writable
// regular file, a new one must be creatable (it is made and removed
// again). False with the reason, which names `what` and the path.
bool CheckOutputFile(const std::string& path, const std::string& what, std::string* pError);

}  // namespace zz::pc

#endif
