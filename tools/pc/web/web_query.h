// The parameters of GET /api/records, checked before any database work.
#ifndef ZUZUZIZEZAZ_WEB_QUERY_H
#define ZUZUZIZEZAZ_WEB_QUERY_H

#include <map>
#include <string>

#include "inv_records.h"

namespace zz::pc::web {

constexpr int64_t kMaxLast = 1000;

// Exactly one of mac (00:1A:2B:00:00:00, or with '-'), key (16 lower-case
// hex digits), serial (16 printable ASCII characters) or last (1..1000).
// False with the reason for anything else: no parameter, two, an unknown
// one, or a value not of its form.
bool ParseRecordsQuery(const std::multimap<std::string, std::string>& params, inventory::RecordQuery* pQuery,
                       std::string* pReason);

}  // namespace zz::pc::web

#endif
