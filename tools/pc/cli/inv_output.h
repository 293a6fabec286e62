// What the inventory commands print: tables for people, JSON for programs.
// Ids, states and reservations only; never a byte of a key image.
#ifndef ZUZUZIZEZAZ_INV_OUTPUT_H
#define ZUZUZIZEZAZ_INV_OUTPUT_H

#include <string>
#include <vector>

#include "inventory.h"

namespace zz::pc::inventory {

std::string StatusText(const StatusCounts& counts);
std::string StatusJson(const StatusCounts& counts);
std::string ListText(const std::vector<Identity>& identities);
std::string ListJson(const std::vector<Identity>& identities);
std::string ReportText(const std::vector<BatchReport>& batches);
std::string ReportJson(const std::vector<BatchReport>& batches);

}  // namespace zz::pc::inventory

#endif
