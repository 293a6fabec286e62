#include "pc_identity.h"

namespace zz::pc {

// Placeholder until the readers' table is filled in: no kind is known yet.
bool ExpectedIdentity(const KeyKind& kind, const std::vector<uint8_t>&, std::vector<std::string>* pLines,
                      std::string* pWhy) {
    pLines->clear();
    *pWhy = std::string("no identity known for ") + kind.name;
    return false;
}

bool IdentityLineForm(const KeyKind& kind, int index, const std::string& line) {
    std::string tag = std::string(kind.readTags[index]) + " ";
    return line.compare(0, tag.size(), tag) == 0;
}

}  // namespace zz::pc
