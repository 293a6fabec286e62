// The inventory's schema, its imports and ranges, and its vault, on each
// database: what is refused leaves nothing behind, and no key byte is ever
// kept or shown in the clear.
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "inv_output.h"
#include "inventory_fixture.h"
#include "pc_hex.h"
#include "pc_identity.h"
#include "pc_protocol.h"

namespace zz::test::inventory {
namespace {

// Works out the id expected for an image: the first 16 hex digits of its SHA-256, which cover the
// first 8 of the 32 digest bytes. It is computed here from the raw bytes, so the tests compare the
// inventory's ids with a value the inventory did not supply.
std::string IdOf(const std::vector<uint8_t>& image) {
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, image.data(), image.size());
    // Two digits per byte and the terminating NUL, 65 characters in all; sodium_bin2hex aborts the
    // program when the buffer is too small.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, 16);
}

// Turns an image into HEX text with the PC side's own converter, giving the imports a HEX file
// whose bytes are known. A failed conversion is recorded as a test failure but does not stop the
// caller.
std::string HexText(const std::vector<uint8_t>& image) {
    zz::pc::HexImage hex;
    std::string error;
    EXPECT_TRUE(zz::pc::ImageFromBinary(image, 32, &hex, &error)) << error;
    return Joined(hex.lines);
}

TEST_P(InventoryTest, SchemaIsCreatedFromEmptyAndKeptOnReopen) {
    EXPECT_EQ(m_inventory->StoredSchemaVersion(), Inventory::SchemaVersion());
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 4, &batch, &error)) << error;
    // The right side runs first, so the second connection is opened while the first still exists;
    // the old one is closed by the assignment.
    m_inventory = Connect();
    ASSERT_TRUE(m_inventory);
    EXPECT_EQ(m_inventory->StoredSchemaVersion(), Inventory::SchemaVersion());
    // The four addresses came in through the first connection. Finding them shows that reopening
    // kept the tables and did not create them afresh.
    EXPECT_EQ(Count(kMacKind, State::kFree), 4);

    // A schema written by a newer tool is not touched.
    m_inventory->Database().Execute("INSERT INTO schema_version (version) VALUES ($1)",
                                    {int64_t{Inventory::SchemaVersion() + 1}});
    // The insert adds a row beside the version already recorded, through the connection that is
    // still open. A new Open must notice the higher number and return null.
    EXPECT_EQ(Inventory::Open(m_url, "tester", &error), nullptr);
    EXPECT_NE(error.find("newer than this tool"), std::string::npos) << error;
}

TEST_P(InventoryTest, ImportStoresImagesUnderTheirIdsWithTheirIdentity) {
    const std::vector<uint8_t> binary = RandomImage(1);
    const std::vector<uint8_t> fromHex = RandomImage(2, 300);
    const std::vector<uint8_t> widevine = WidevineImage(3, "WV-DEVICE-000042");
    std::string folder = Folder("batch");
    WriteImage("batch/a.bin", binary);
    WriteFile("batch/b.hex", HexText(fromHex));

    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {folder}, "licensor-1", m_vault, &result, &errors))
        << Joined(errors);
    // The folder was given as one path and yields one result per file. The checks below rely on
    // the order a.bin, then b.hex.
    ASSERT_EQ(result.files.size(), 2u);
    // The id is taken from the image's bytes, not from the file's text.
    EXPECT_EQ(result.files[0].id, IdOf(binary));
    EXPECT_EQ(result.files[1].id, IdOf(fromHex));
    std::vector<uint8_t> opened;
    std::string error;
    ASSERT_TRUE(m_inventory->OpenImage(IdOf(fromHex), m_vault, &opened, &error)) << error;
    // The round trip through HEX text, import and vault must give back the same 300 bytes, with
    // nothing padded or cut.
    EXPECT_EQ(opened, fromHex);

    // What the TV's reader will report is kept, and finds the image again.
    std::vector<std::string> expected;
    std::string why;
    // The expected identity is worked out from the raw image, apart from the inventory, then used
    // twice: to check the stored one and as the key of the search.
    ASSERT_TRUE(zz::pc::ExpectedIdentity(*zz::pc::FindKeyKind("hc2"), binary, &expected, &why)) << why;
    std::vector<std::string> stored;
    ASSERT_TRUE(m_inventory->OpenIdentity(IdOf(binary), m_vault, &stored, &error)) << error;
    EXPECT_EQ(stored, expected);
    std::string found;
    ASSERT_TRUE(m_inventory->FindByIdentity("hc2", expected, m_vault, &found, &error)) << error;
    EXPECT_EQ(found, IdOf(binary));

    // A wdv image whose characters the reader cannot print has no identity.
    std::string noIdentity = WriteImage("raw.bin", RandomImage(4));
    std::string named = WriteImage("named.bin", widevine);
    ASSERT_TRUE(m_inventory->Import("wdv", {noIdentity, named}, "", m_vault, &result, &errors))
        << Joined(errors);
    // An image without an identity is no reason to refuse the import. It is stored next to the one
    // that has an identity, and the result carries the reason.
    EXPECT_FALSE(result.files[0].hasIdentity);
    EXPECT_FALSE(result.files[0].noIdentityWhy.empty());
    EXPECT_TRUE(result.files[1].hasIdentity);
    EXPECT_FALSE(m_inventory->OpenIdentity(result.files[0].id, m_vault, &stored, &error));
    ASSERT_TRUE(m_inventory->OpenIdentity(result.files[1].id, m_vault, &stored, &error)) << error;
    ASSERT_TRUE(m_inventory->FindByIdentity("wdv", stored, m_vault, &found, &error));
    EXPECT_EQ(found, result.files[1].id);

    std::vector<BatchReport> report;
    ASSERT_TRUE(m_inventory->Report("hc2", "", &report, &error)) << error;
    // The wdv import above made a batch of its own, which must not show up here: one hc2 batch,
    // named by the third argument of Import, with both images still free.
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].name, "licensor-1");
    EXPECT_EQ(report[0].count, 2);
    EXPECT_EQ(report[0].states[State::kFree], 2);
}

// An import is all or nothing. One image is stored first as the baseline, then each case offers
// files of which at least one must be refused, and the counts must stay where they were.
TEST_P(InventoryTest, RefusedImportStoresNothing) {
    const std::vector<uint8_t> stored = RandomImage(10);
    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(
        m_inventory->Import("wdv", {WriteImage("stored.bin", stored)}, "", m_vault, &result, &errors));
    // Valid on its own and listed first in three of the cases. If an import kept the files it had
    // read before the bad one, the count of free images would rise above 1.
    std::string good = WriteImage("good.bin", RandomImage(11));
    std::string hex = HexText(RandomImage(12, 96));
    hex[hex.find('\n') + 20] ^= 1;  // a wrong digit on line 2 breaks its checksum
    // Each text in said must occur somewhere in the joined errors. Messages that name two files
    // are split in two, because the second file's folder may stand between the parts.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> said;
    } cases[] = {
        {"malformed HEX", {good, WriteFile("bad.hex", hex)}, {"bad.hex", "line 2"}},
        {"image already stored",
         {good, WriteImage("again.bin", stored)},
         {"again.bin", "already in the inventory"}},
        {"same image twice",
         {WriteImage("one.bin", RandomImage(13)), WriteImage("two.bin", RandomImage(13))},
         {"one.bin and ", "two.bin hold the same image"}},
        {"same identity twice",
         {WriteImage("x.bin", WidevineImage(14, "SAME-IDENTITY-01")),
          WriteImage("y.bin", WidevineImage(15, "SAME-IDENTITY-01"))},
         {"x.bin and ", "y.bin report the same identity"}},
        {"missing file", {good, m_dir + "/nowhere.bin"}, {"nowhere.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_inventory->Import("wdv", c.files, "", m_vault, &result, &errors));
        for (const std::string& text : c.said)
            EXPECT_NE(Joined(errors).find(text), std::string::npos) << Joined(errors);
        EXPECT_EQ(Count("wdv", State::kFree), 1);
        std::vector<BatchReport> report;
        std::string error;
        ASSERT_TRUE(m_inventory->Report("wdv", "", &report, &error));
        // Still the baseline's batch alone: a refused import must not leave an empty batch behind
        // either.
        EXPECT_EQ(report.size(), 1u);
    }
    // The same identity as a stored image is refused too.
    ASSERT_TRUE(m_inventory->Import("wdv", {WriteImage("p.bin", WidevineImage(16, "STORED-IDENTITY1"))}, "",
                                    m_vault, &result, &errors));
    // The seeds 16 and 17 give different bytes, hence different ids, so the shared identity is the
    // only ground for refusal. Here the first holder is already stored, while in the table above
    // both came in one import.
    EXPECT_FALSE(m_inventory->Import("wdv", {WriteImage("q.bin", WidevineImage(17, "STORED-IDENTITY1"))}, "",
                                     m_vault, &result, &errors));
    EXPECT_NE(Joined(errors).find("q.bin: the inventory holds an image with the same identity"),
              std::string::npos)
        << Joined(errors);
}

TEST_P(InventoryTest, MacRangesNeitherOverlapNorRunPastTheLastAddress) {
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:01:00", 256, &batch, &error)) << error;
    // The rows build on each other: a range that was added stays and counts for the rows after it.
    // The starting range covers 01:00 to 01:FF in the last two bytes, so 00:FF + 2 touches its
    // first address and 01:FF + 2 its last.
    struct Case {
        const char* first;
        int64_t count;
        bool added;
    } cases[] = {
        {"00:1A:2B:00:01:00", 1, false},     // the same first address
        {"00:1A:2B:00:01:FF", 2, false},     // the last one of the range
        {"00:1A:2B:00:00:FF", 2, false},     // running into its start
        {"00:1A:2B:00:00:00", 4096, false},  // around all of it
        {"00:1a:2b:00:00:00", 256, true},    // right before it
        {"00:1A:2B:00:02:00", 16, true},     // right after it
        {"FF:FF:FF:FF:FF:FE", 3, false},     // past FF:FF:FF:FF:FF:FF
        {"FF:FF:FF:FF:FF:FE", 2, true},      // up to it
        {"00:1A:2B:00:01", 1, false},        // not an address
        {"00:1A:2B:00:10:00", 0, false},     // no address
    };
    // Grows only with the rows that are added, ending at 256 + 256 + 16 + 2 = 530. Comparing after
    // every row shows that a refused range does not leave its non-overlapping part behind.
    int64_t expected = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + std::to_string(c.count));
        EXPECT_EQ(m_inventory->AddMacs(c.first, c.count, &batch, &error), c.added) << error;
        if (c.added) expected += c.count;
        EXPECT_EQ(Count(kMacKind, State::kFree), expected);
    }
    bool found = false;
    Identity identity;
    // This address belongs to the range that was entered in lower case, so the search must not
    // depend on how the letters were typed.
    ASSERT_TRUE(m_inventory->Find("00:1A:2B:00:00:FF", &identity, &found, &error));
    EXPECT_TRUE(found);
    // The end of a range is inclusive: FE + 2 takes in FE and FF, the highest address there is.
    ASSERT_TRUE(m_inventory->Find("FF:FF:FF:FF:FF:FF", &identity, &found, &error));
    EXPECT_TRUE(found);
}

TEST_P(InventoryTest, SerialNumbersHaveSixteenPrintableCharacters) {
    // The counter fills what the prefix leaves of 16 characters: "SN2026-" has 7, so 1 becomes
    // 000000001. A prefix of 15 leaves one digit, enough for 0 to 9 but not for 1 to 10. The rows
    // run in order on one inventory, so the second collides with the 3 added by the first.
    struct Case {
        std::string prefix;
        int64_t first;
        int64_t count;
        const char* firstSerial;  // null: refused
    } cases[] = {
        {"SN2026-", 1, 3, "SN2026-000000001"},
        {"SN2026-", 3, 2, nullptr},  // 3 is already there
        {"SN2026-", 4, 2, "SN2026-000000004"},
        {"ABCDEFGHIJKLMNO", 0, 10, "ABCDEFGHIJKLMNO0"},
        {"ABCDEFGHIJKLMNP", 1, 10, nullptr},  // 10 does not fit one digit
        {"ABCDEFGHIJKLMNOP", 0, 1, nullptr},  // no room for a counter
        {"SN\x01", 0, 1, nullptr},
        {"SN\xC3\xA9", 0, 1, nullptr},
        {"", 9999999999999999, 1, "9999999999999999"},
    };
    int64_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + " " + std::to_string(c.first));
        int64_t batch = 0;
        std::string error;
        EXPECT_EQ(m_inventory->AddSerials(c.prefix, c.first, c.count, &batch, &error),
                  c.firstSerial != nullptr)
            << error;
        // A refused row has no serial number to look up. The total after the loop covers it: only
        // the accepted rows may count, 3 + 2 + 10 + 1 = 16.
        if (c.firstSerial == nullptr) continue;
        expected += c.count;
        Identity identity;
        bool found = false;
        ASSERT_TRUE(m_inventory->Find(c.firstSerial, &identity, &found, &error));
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(Count(kSerialKind, State::kFree), expected);
}

TEST_P(InventoryTest, WrongVaultKeyOpensNothing) {
    const std::vector<uint8_t> image = RandomImage(20);
    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {WriteImage("k.bin", image)}, "", m_vault, &result, &errors));
    std::string error;
    EXPECT_FALSE(m_inventory->CheckVault(m_otherVault, &error));
    EXPECT_NE(error.find("wrong vault key"), std::string::npos) << error;
    // Starts with one byte in it, so that finding it empty afterwards proves the failed call
    // cleared its output.
    std::vector<uint8_t> opened = {1};
    EXPECT_FALSE(m_inventory->OpenImage(IdOf(image), m_otherVault, &opened, &error));
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(error.find("wrong vault key"), std::string::npos) << error;
    // The wrong key must stop an import as well; otherwise one inventory would hold images sealed
    // under different keys, and no single key would open them all.
    EXPECT_FALSE(m_inventory->Import("hc2", {WriteImage("l.bin", RandomImage(21))}, "", m_otherVault, &result,
                                     &errors));
    EXPECT_NE(Joined(errors).find("wrong vault key"), std::string::npos) << Joined(errors);
    EXPECT_EQ(Count("hc2", State::kFree), 1);
}

// Gathers everything the inventory prints, and on SQLite the raw database files too, into one
// string and searches it for pieces of the images. One image is reserved, consumed and opened
// first, so the output also covers those steps.
TEST_P(InventoryTest, NoKeyByteInTheDatabaseFilesOrAnyOutput) {
    std::vector<std::vector<uint8_t>> images = {RandomImage(30), RandomImage(31, 2048),
                                                WidevineImage(32, "WV-PRINTABLE-ID1")};
    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2",
                                    {WriteImage("a.bin", images[0]), WriteFile("b.hex", HexText(images[1]))},
                                    "", m_vault, &result, &errors))
        << Joined(errors);
    ASSERT_TRUE(m_inventory->Import("wdv", {WriteImage("c.bin", images[2])}, "", m_vault, &result, &errors));
    std::string error;
    Identity identity;
    ASSERT_EQ(m_inventory->Reserve("hc2", {"st1", "fx1", "/dev/ttyUSB0", "run-1", "2026-12-25T10:00:00Z"},
                                   &identity, &error),
              ReserveResult::kReserved);
    ASSERT_TRUE(m_inventory->MarkConsumed(identity.id, &error));
    std::vector<uint8_t> opened;
    ASSERT_TRUE(m_inventory->OpenImage(identity.id, m_vault, &opened, &error));

    std::string shown;
    StatusCounts counts;
    ASSERT_TRUE(m_inventory->Status(&counts, &error));
    shown += StatusJson(counts) + StatusText(counts);
    for (State state : AllStates()) {
        std::vector<Identity> list;
        ASSERT_TRUE(m_inventory->List(state, &list, &error));
        shown += ListJson(list) + ListText(list);
    }
    for (const char* kind : {"hc2", "wdv"}) {
        std::vector<BatchReport> report;
        ASSERT_TRUE(m_inventory->Report(kind, "", &report, &error));
        shown += ReportJson(report) + ReportText(report);
    }
    // Guards against an empty search: the run name from the reservation must be in the text, or
    // finding no key bytes would prove nothing.
    ASSERT_NE(shown.find("run-1"), std::string::npos);
    if (IsSqlite()) {
        std::string path = m_url.substr(strlen("sqlite:"));
        // In write-ahead mode recent changes may still be in the -wal file and not yet in the main
        // one, so both are searched.
        shown += ReadAll(path) + ReadAll(path + "-wal");
        ASSERT_GT(ReadAll(path + "-wal").size() + ReadAll(path).size(), 2048u);
    }
    for (const std::vector<uint8_t>& image : images) EXPECT_EQ(CountWindows(image, shown), 0);
}

// Names from outside (a station, a folder an import was named after) come
// out of every listing as they went in, but never as raw control bytes on a
// terminal, and never end a JSON document half-written: a folder's bytes
// that are not UTF-8 are kept escaped, and a name read back that is not
// UTF-8 is written with U+FFFD. Their SQL stays parameters: the audit log
// is still there.
TEST_P(InventoryTest, OutsideNamesAreShownEscapedAndAsValidJson) {
    // Holds a quote that would end an SQL string and an ESC byte that would start a terminal
    // sequence, so one name tests both the parameters and the escaping.
    const std::string station = "l'; DROP TABLE audit;--\x1b[2J";
    const std::string folder = Folder("batch-\xff\x1b]0;x\x07");
    WriteImage("batch-\xff\x1b]0;x\x07/a.bin", RandomImage(40));
    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {folder}, "", m_vault, &result, &errors)) << Joined(errors);
    std::string error;
    Identity identity;
    ASSERT_EQ(
        m_inventory->Reserve("hc2", {station, "fx1", "/dev/tty\x1b[1m", "run-1", "2026-12-25T10:00:00Z"},
                             &identity, &error),
        ReserveResult::kReserved)
        << error;
    ASSERT_TRUE(m_inventory->MarkConsumed(identity.id, &error)) << error;
    std::vector<Identity> list;
    ASSERT_TRUE(m_inventory->List(State::kConsumed, &list, &error)) << error;
    std::vector<BatchReport> report;
    ASSERT_TRUE(m_inventory->Report("hc2", "", &report, &error)) << error;
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(report.size(), 1u);

    for (const std::string& text : {ListText(list), ReportText(report)}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        // The text listings show the ESC byte as the four characters \x1B, while the rest of the
        // name stays readable.
        EXPECT_NE(text.find("DROP TABLE audit;--\\x1B[2J"), std::string::npos) << text;
    }
    // The parser throws on a malformed document, which fails the test. Once parsed, the station
    // must equal the original, raw ESC byte included: JSON escapes it only in transit.
    const nlohmann::json listed = nlohmann::json::parse(ListJson(list));
    EXPECT_EQ(listed["identities"][0]["reservation"]["station"], station);
    const nlohmann::json reported = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(reported["batches"][0]["consumed"][0]["tv"]["station"], station);
    EXPECT_TRUE(zz::pc::IsUtf8(reported["batches"][0]["name"].get<std::string>()));
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error)) << error;
    // Matches the three changes made here, the import, the reservation and the consumption;
    // listing and reporting leave no entry.
    EXPECT_EQ(audit.size(), 3u);

    // A name that is not UTF-8, as an older tool may have stored it.
    list[0].reservation.station = "st\xff\xfe";
    // 0xC3 opens a two-byte sequence that never continues, so it becomes one U+FFFD. 0xFF and 0xFE
    // cannot occur in UTF-8 at all and become one each. Only the copies in memory are changed.
    report[0].name = "batch \xc3";
    EXPECT_EQ(nlohmann::json::parse(ListJson(list))["identities"][0]["reservation"]["station"],
              "st\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(nlohmann::json::parse(ReportJson(report))["batches"][0]["name"], "batch \xef\xbf\xbd");
}

TEST_P(InventoryTest, SqliteFilesAreForTheirOwnerOnly) {
    if (!IsSqlite()) GTEST_SKIP() << "a server keeps its own files";
    std::string path = m_url.substr(strlen("sqlite:"));
    int64_t batch = 0;
    std::string error;
    // A write comes first so that SQLite has created the -wal and -shm files by the time their
    // modes are read.
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error));
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // Closes the connection before the mode is widened, so the refusal comes from opening a file
    // that was already readable by others.
    m_inventory.reset();
    chmod(path.c_str(), 0644);
    EXPECT_EQ(Inventory::Open(m_url, "tester", &error), nullptr);
    EXPECT_NE(error.find("group or others"), std::string::npos) << error;
}

TEST(VaultKeyFile, IsWrittenForItsOwnerAndRefusedOtherwise) {
    char dir[] = "/tmp/zz-vault-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why dir is a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/vault.key";
    std::string error;
    ASSERT_TRUE(Vault::CreateFile(path, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string key = ReadAll(path);
    // A second creation must fail and leave the old bytes alone: images sealed under a lost key
    // could not be opened again.
    EXPECT_FALSE(Vault::CreateFile(path, &error));
    EXPECT_EQ(ReadAll(path), key);
    Vault vault;
    EXPECT_TRUE(vault.Load(path, &error)) << error;

    // Each case is wrong in one respect only: the mode cases hold a valid key, and the cases of 31
    // and 33 bytes have the mode 0600.
    struct Case {
        const char* name;
        mode_t mode;
        std::string content;
        const char* said;
    } cases[] = {
        {"group can read", 0640, key, "group or others"},
        {"others can read", 0604, key, "group or others"},
        {"short", 0600, key.substr(0, 31), "exactly 32 bytes"},
        {"long", 0600, key + "x", "exactly 32 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(dir) + "/case.key";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        // Set explicitly because a stream creates its file with a mode that depends on the umask.
        // The temporary stream above has already closed, so the content is complete.
        chmod(file.c_str(), c.mode);
        EXPECT_FALSE(vault.Load(file, &error));
        // The vault had loaded a good key before the loop, so this also shows that a failed Load
        // drops the key held until then.
        EXPECT_FALSE(vault.Loaded());
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        remove(file.c_str());
    }
    remove(path.c_str());
    rmdir(dir);
}

// Runs every TEST_P above once per database; the parameter is what IsSqlite reads. The function
// below ends each test's name with the database instead of an index.
INSTANTIATE_TEST_SUITE_P(Databases, InventoryTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace zz::test::inventory
