/*
 * Gives each database test an inventory of its own, together with the files and keys to fill it.
 * SetUp makes a temporary folder, sets two different vault keys, builds the URL for the database
 * the test parameter selects and opens it through Connect. TearDown goes the other way: it closes
 * the connection, drops the PostgreSQL database if one was named, then deletes the folder. The
 * free functions at the end read files back and search text for traces of an image.
 */
#include "inventory_fixture.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "PostgresUrl.h"
#include "inv_db.h"

namespace zz::test::inventory {

namespace {

// nftw stops at the first nonzero result, so an entry that cannot be removed ends the walk.
int RemoveEntry(const char* pPath, const struct stat*, int, struct FTW*) { return remove(pPath); }

// The server URL with another database name in it.
std::string WithDatabase(const std::string& url, const std::string& name) {
    size_t authority = url.find("://");
    size_t slash = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    if (slash == std::string::npos) return url + "/" + name;
    size_t query = url.find('?', slash);
    return url.substr(0, slash + 1) + name + (query == std::string::npos ? "" : url.substr(query));
}

// Connects to the database the server URL itself names, because PostgreSQL cannot drop the
// database a session is connected to. Null after a recorded failure, so callers check it.
std::unique_ptr<Db> ServerAdmin() {
    std::string error;
    std::unique_ptr<Db> db = OpenDb(zz::test::PostgresUrl(), &error);
    if (!db) ADD_FAILURE() << error;
    return db;
}

}  // namespace

void InventoryTest::SetUp() {
    char dir[] = "/tmp/zz-inventory-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    uint8_t key[kVaultKeyBytes];
    uint8_t other[kVaultKeyBytes];
    for (size_t i = 0; i < kVaultKeyBytes; ++i) {
        // The two keys differ in every byte: 1, 8, 15 and on against 2, 9, 16 and on.
        key[i] = static_cast<uint8_t>(i * 7 + 1);
        other[i] = static_cast<uint8_t>(i * 7 + 2);
    }
    m_vault.SetKey(key);
    m_otherVault.SetKey(other);
    if (IsSqlite()) {
        m_url = "sqlite:" + m_dir + "/inventory.db";
    } else {
        const std::string pgUrl = zz::test::PostgresUrl();
        // TearDown still runs after a skip; m_pgDatabase is empty then, so it just deletes the
        // folder.
        if (pgUrl.empty()) GTEST_SKIP() << "no PostgreSQL server (ZZ_PG_URL or the postgres fixture)";
        static int serial = 0;
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one.
        m_pgDatabase = "zz_inventory_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        std::unique_ptr<Db> admin = ServerAdmin();
        ASSERT_TRUE(admin);
        admin->Script("DROP DATABASE IF EXISTS " + m_pgDatabase);
        admin->Script("CREATE DATABASE " + m_pgDatabase);
        m_url = WithDatabase(pgUrl, m_pgDatabase);
    }
    m_inventory = Connect();
    ASSERT_TRUE(m_inventory);
}

void InventoryTest::TearDown() {
    // PostgreSQL refuses to drop a database that still has sessions, so the connection goes first.
    m_inventory.reset();
    if (!m_pgDatabase.empty()) {
        if (std::unique_ptr<Db> admin = ServerAdmin())
            admin->Script("DROP DATABASE IF EXISTS " + m_pgDatabase);
    }
    // FTW_DEPTH visits a folder after its contents, when it is empty and can be removed; FTW_PHYS
    // keeps the walk from following links out of the folder.
    if (!m_dir.empty()) nftw(m_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::unique_ptr<Inventory> InventoryTest::Connect(const std::string& actor) {
    std::string error;
    std::unique_ptr<Inventory> inventory = Inventory::Open(m_url, actor, &error);
    EXPECT_TRUE(inventory) << error;
    return inventory;
}

std::string InventoryTest::WriteFile(const std::string& name, const std::string& content) {
    std::string path = m_dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string InventoryTest::WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
    return WriteFile(name, std::string(image.begin(), image.end()));
}

std::string InventoryTest::Folder(const std::string& name) {
    std::string path = m_dir + "/" + name;
    mkdir(path.c_str(), 0700);
    return path;
}

std::vector<uint8_t> InventoryTest::RandomImage(unsigned seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size);
    // The generator's sequence is fixed by the C++ standard: the same seed and size give the same
    // image again, which tests use to make duplicates.
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    return image;
}

std::vector<uint8_t> InventoryTest::WidevineImage(unsigned seed, const std::string& identity) {
    std::vector<uint8_t> image = RandomImage(seed);
    std::copy(identity.begin(), identity.end(), image.begin() + 76);
    return image;
}

int64_t InventoryTest::Count(const std::string& kind, State state) {
    StatusCounts counts;
    std::string error;
    EXPECT_TRUE(m_inventory->Status(&counts, &error)) << error;
    return counts[kind][state];
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int CountWindows(const std::vector<uint8_t>& image, const std::string& haystack) {
    // Each window as raw bytes and as the hexadecimal text of a HEX line.
    auto hexOf = [](const uint8_t* pData, const char* pDigits) {
        std::string text;
        for (size_t i = 0; i < 16; ++i) {
            text += pDigits[pData[i] >> 4];
            text += pDigits[pData[i] & 0x0F];
        }
        return text;
    };
    int found = 0;
    // An image of 512 bytes has 497 windows; one shorter than 16 bytes has none and yields 0.
    for (size_t at = 0; at + 16 <= image.size(); ++at) {
        const uint8_t* pWindow = image.data() + at;
        for (const std::string& form :
             {std::string(pWindow, pWindow + 16), hexOf(pWindow, "0123456789ABCDEF"),
              hexOf(pWindow, "0123456789abcdef")}) {
            if (haystack.find(form) != std::string::npos) ++found;
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace zz::test::inventory
