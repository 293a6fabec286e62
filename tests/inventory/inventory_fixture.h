// An empty inventory for each test, on SQLite in a temporary folder or on a
// fresh database of the PostgreSQL server ZZ_PG_URL names (skipped when it
// is unset), with a known vault key and files to import.
#ifndef ZZ_TESTS_INVENTORY_FIXTURE_H
#define ZZ_TESTS_INVENTORY_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "inventory.h"

namespace zz::test::inventory {

using namespace zz::pc::inventory;

class InventoryTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool IsSqlite() const { return std::string(GetParam()) == "sqlite"; }
    // A new connection to this test's inventory, as another station opens it.
    std::unique_ptr<Inventory> Connect(const std::string& actor = "tester");
    // Writes a file into the test's folder; its path.
    std::string WriteFile(const std::string& name, const std::string& content);
    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& image);
    std::string Folder(const std::string& name);

    // Bytes that differ from test to test and image to image.
    static std::vector<uint8_t> RandomImage(unsigned seed, size_t size = 512);
    // A wdv image: its reader reports the 16 characters at 76 as its identity.
    static std::vector<uint8_t> WidevineImage(unsigned seed, const std::string& identity);
    int64_t Count(const std::string& kind, State state);

    std::string m_dir;
    std::string m_url;
    std::string m_pgDatabase;
    std::unique_ptr<Inventory> m_inventory;
    Vault m_vault;
    Vault m_otherVault;
};

std::string ReadAll(const std::string& path);
// The 16-byte windows of `image` found in `haystack`, as bytes or as hex
// digits: none for a secret kept.
int CountWindows(const std::vector<uint8_t>& image, const std::string& haystack);
std::string Joined(const std::vector<std::string>& lines);

}  // namespace zz::test::inventory

#endif
