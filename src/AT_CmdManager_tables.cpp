// The command manager's copy of the time-zone table.
#include "tables/DisplayTables.h"
#include "tables/TimeZoneTable.inc"

namespace zz::tables {

TableView<TimeZoneRow> ManagerTimeZoneTable() { return {g_TimeZoneTable, kTimeZoneRowCount}; }

}  // namespace zz::tables
