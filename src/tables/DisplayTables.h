// The time-zone and language-code tables. The command manager's unit and
// the factory mode suite's unit each hold a private copy of the time-zone
// table (TimeZoneTable.inc); the factory mode suite's unit also holds the
// language-code table (FactoryModeTables.inc). The tables are built during
// the library's static initialisation, row by row and field by field, and
// their texts are released at unload, last row first. Nothing in the
// library looks them up yet; the views below let checks read each copy.
#ifndef ZUZUZIZEZAZ_TABLES_DISPLAYTABLES_H
#define ZUZUZIZEZAZ_TABLES_DISPLAYTABLES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zz::tables {

// A time-zone number and its zone: a name of the time-zone database or a
// fixed offset in POSIX TZ form (hours west of Greenwich, "GMT-1" is one
// hour east). Numbers are not unique and not sorted.
struct TimeZoneRow {
    int32_t s32Zone;
    std::string strZoneName;
};

// A three-letter language code, its English name and the language number.
struct LanguageCodeRow {
    std::string strCode;
    std::string strName;
    int32_t s32Value;
};

constexpr size_t kTimeZoneRowCount = 105;
constexpr size_t kLanguageCodeRowCount = 15;

template <class Row>
struct TableView {
    const Row* pRows;
    size_t count;
};

// The command manager's copy of the time-zone table.
TableView<TimeZoneRow> ManagerTimeZoneTable();
// The factory mode suite's copies.
TableView<TimeZoneRow> FactoryModeTimeZoneTable();
TableView<LanguageCodeRow> FactoryModeLanguageCodeTable();

}  // namespace zz::tables

#endif
