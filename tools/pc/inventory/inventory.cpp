/*
 * Keeps a stock of key images, MAC addresses and serial numbers in an SQLite or PostgreSQL
 * database and moves each identity between the states free, reserved, written, consumed and in
 * doubt. Opening brings the schema up to date first; imports and ranges then add free identities
 * in numbered batches, and reservations hand them out in batch order. A change of state and its
 * audit entry share one write transaction, so neither is stored without the other. Key images are
 * stored sealed, and the vault key is compared with the stored check value before any of them is
 * opened. A station takes its lock, puts its leftover reservations in doubt and only then
 * reserves, because the leftover sweep does not look at which run made a reservation.
 */
#include "inventory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "pc_commands.h"
#include "pc_hex.h"
#include "pc_identity.h"
#include "pc_protocol.h"
#include "pc_script.h"

namespace zz::pc::inventory {

namespace {

// This is also the length of kMigrations. Raise it only together with a new last entry there: an
// entry left out would be a null pointer, and Migrate makes a string of each one it runs.
constexpr int kSchemaVersion = 5;
// Serialises the schema work of stations that start at once on one server.
constexpr int64_t kMigrationLock = 0x7a7a1901;
// The highest 48-bit value. AddMacs measures against it how many addresses are left after the
// first one of a range.
constexpr uint64_t kMacLast = 0xFFFFFFFFFFFFull;
// One add-macs or add-serials call adds at most this many identities.
constexpr int64_t kMaxRange = 1 << 20;

// The schema, step by step: each entry takes a schema of version N to N+1.
// "%ID%" is the backend's auto-numbered key.
const char* const kMigrations[kSchemaVersion] = {
    R"sql(
CREATE TABLE vault_check (id INTEGER PRIMARY KEY CHECK (id = 1), value TEXT NOT NULL);
CREATE TABLE batches (id %ID%, kind TEXT NOT NULL, name TEXT NOT NULL, imported_at TEXT NOT NULL,
                      item_count BIGINT NOT NULL, operator TEXT NOT NULL);
CREATE TABLE identities (id TEXT PRIMARY KEY, kind TEXT NOT NULL, batch_id BIGINT NOT NULL REFERENCES batches(id),
                         ord BIGINT NOT NULL,
                         state TEXT NOT NULL CHECK (state IN ('free', 'reserved', 'written', 'consumed', 'in_doubt')),
                         station TEXT, fixture TEXT, port TEXT, run_id TEXT, reserved_at TEXT,
                         changed_at TEXT NOT NULL);
CREATE INDEX identities_next ON identities (kind, state, batch_id, ord);
CREATE INDEX identities_station ON identities (station, state);
CREATE TABLE key_images (id TEXT PRIMARY KEY REFERENCES identities(id), kind TEXT NOT NULL,
                         sha256 TEXT NOT NULL UNIQUE, nonce TEXT NOT NULL, sealed TEXT NOT NULL,
                         identity_digest TEXT, identity_nonce TEXT, identity_sealed TEXT,
                         UNIQUE (kind, identity_digest));
CREATE TABLE mac_ranges (first_value BIGINT NOT NULL, item_count BIGINT NOT NULL,
                         batch_id BIGINT NOT NULL REFERENCES batches(id));
CREATE TABLE audit (id %ID%, at TEXT NOT NULL, who TEXT NOT NULL, action TEXT NOT NULL, item TEXT, detail TEXT);
%AUDIT%
)sql",
    // TV records: one per TV run, its steps, the identities it dealt with
    // and the identity lines the TV reported; a rerun links to the record before.
    R"sql(
CREATE TABLE tv_records (id %ID%, station TEXT NOT NULL, fixture TEXT NOT NULL, port TEXT NOT NULL,
                         started_at TEXT NOT NULL, ended_at TEXT NOT NULL, operator TEXT NOT NULL,
                         sequence TEXT NOT NULL, sequence_sha256 TEXT NOT NULL, tool_version TEXT NOT NULL,
                         run_id TEXT NOT NULL, result TEXT NOT NULL, previous_id BIGINT REFERENCES tv_records(id));
CREATE INDEX tv_records_started ON tv_records (started_at);
CREATE TABLE record_steps (record_id BIGINT NOT NULL REFERENCES tv_records(id), ord BIGINT NOT NULL,
                           line BIGINT NOT NULL, command TEXT NOT NULL, outcome TEXT NOT NULL,
                           seconds TEXT NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (record_id, ord));
CREATE TABLE record_identities (record_id BIGINT NOT NULL REFERENCES tv_records(id), ord BIGINT NOT NULL,
                                kind TEXT NOT NULL, identity_id TEXT NOT NULL, state TEXT NOT NULL,
                                role TEXT NOT NULL, PRIMARY KEY (record_id, ord));
CREATE INDEX record_identities_id ON record_identities (identity_id);
CREATE TABLE record_reported (record_id BIGINT NOT NULL REFERENCES tv_records(id), ord BIGINT NOT NULL,
                              line TEXT NOT NULL, PRIMARY KEY (record_id, ord));
CREATE INDEX record_reported_line ON record_reported (line);
)sql",
    // The live board of every station of a line: each tile's latest state
    // and every TV a fixture finished, for a page of the whole line.
    R"sql(
CREATE TABLE board_tiles (station TEXT NOT NULL, fixture TEXT NOT NULL, tile TEXT NOT NULL,
                          changed_at TEXT NOT NULL, PRIMARY KEY (station, fixture));
CREATE TABLE board_finishes (id %ID%, station TEXT NOT NULL, fixture TEXT NOT NULL, at TEXT NOT NULL,
                             passed INTEGER NOT NULL, finish TEXT NOT NULL);
CREATE INDEX board_finishes_at ON board_finishes (at);
)sql",
    // The values each step of a TV's run measured, with their limits and
    // verdicts, by name for the line's statistics.
    R"sql(
CREATE TABLE record_measurements (record_id BIGINT NOT NULL REFERENCES tv_records(id), ord BIGINT NOT NULL,
                                  line BIGINT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL,
                                  value TEXT NOT NULL, low TEXT NOT NULL, high TEXT NOT NULL,
                                  pattern TEXT NOT NULL, unit TEXT NOT NULL, in_limits INTEGER NOT NULL,
                                  PRIMARY KEY (record_id, ord));
CREATE INDEX record_measurements_name ON record_measurements (name);
)sql",
    // A record's own key, by which storing it again (a station's spool
    // replayed) stores nothing; when the station kept it while the
    // database was away; the run's outcome and whether its failure was the
    // station's, not the TV's (a station's counts are rebuilt from them).
    R"sql(
ALTER TABLE tv_records ADD COLUMN record_key TEXT;
ALTER TABLE tv_records ADD COLUMN outcome TEXT NOT NULL DEFAULT '';
ALTER TABLE tv_records ADD COLUMN spooled_at TEXT;
ALTER TABLE tv_records ADD COLUMN station_fault INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX tv_records_key ON tv_records (record_key);
CREATE INDEX tv_records_station ON tv_records (station, started_at);
)sql",
};

// Takes the place of %AUDIT% on SQLite. Rows can still be inserted, but an update or delete aborts
// its statement, even one sent from outside this tool.
const char kSqliteAuditGuard[] = R"sql(
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
)sql";

// PostgreSQL needs a second trigger because TRUNCATE does not fire row triggers: with the first
// alone the whole log could be emptied in one statement.
const char kPostgresAuditGuard[] = R"sql(
CREATE FUNCTION audit_append_only() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION 'the audit log is append-only'; END $$;
CREATE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit FOR EACH ROW EXECUTE FUNCTION audit_append_only();
CREATE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit FOR EACH STATEMENT EXECUTE FUNCTION audit_append_only();
)sql";

// Replaces every occurrence of `from`, which must not be empty, as an empty text is found at every
// position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A NULL column and an empty one look alike after this. Where the difference matters, as with the
// identity of a key image, the callers test the column itself.
std::string Text(const std::optional<std::string>& value) { return value ? *value : std::string(); }
// NULL gives 0, and so does text that does not start with a number.
int64_t Int(const std::optional<std::string>& value) {
    return value ? strtoll(value->c_str(), nullptr, 10) : 0;
}

// The columns Identity is read from, in this order.
const char kIdentityColumns[] =
    "id, kind, state, batch_id, station, fixture, port, run_id, reserved_at, changed_at";

// The row must hold the columns of kIdentityColumns in that order; a column added there shifts the
// indexes here.
Identity IdentityFrom(const Row& row) {
    Identity identity;
    identity.id = Text(row[0]);
    identity.kind = Text(row[1]);
    // The result is not looked at: the CHECK on the column admits just the five names that
    // ParseState knows.
    ParseState(Text(row[2]), &identity.state);
    identity.batch = Int(row[3]);
    // The values are assigned by position, so the members of Reservation have to stay in the order
    // station, fixture, port, run, time of reservation.
    identity.reservation = {Text(row[4]), Text(row[5]), Text(row[6]), Text(row[7]), Text(row[8])};
    identity.changedAt = Text(row[9]);
    return identity;
}

// The bytes 0A FF give "0aff". sodium_bin2hex also writes a terminating zero, so the buffer is one
// longer than the digits and that last character is dropped again.
std::string HexOf(const uint8_t* pData, size_t n) {
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), pData, n);
    hex.pop_back();
    return hex;
}

// Gives 64 lower-case digits. Import takes an identity's id from their start and OpenImage
// computes them again to compare, so the form must not change once images are stored.
std::string Sha256Hex(const std::vector<uint8_t>& data) {
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, data.data(), data.size());
    return HexOf(digest, sizeof digest);
}

// The files an import names: a file itself, a folder every regular file in
// it (sorted, so that the order of the batch does not depend on the disk).
// The files that `paths` name, a folder's regular files in name order. An
// entry of a folder that cannot be looked at (a dangling link, a file it
// may not see) is kept, so that reading it tells why; a folder that cannot
// be read sets `*pUnreadable`.
void ExpandPaths(const std::vector<std::string>& paths, std::vector<std::string>* pFiles,
                 std::vector<std::string>* pErrors, bool* pUnreadable) {
    for (const std::string& path : paths) {
        struct stat st;
        // A path that cannot be looked at is passed on as if it were a file, so that StageFiles
        // tells the reason when it fails to open it.
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            pFiles->push_back(path);
            continue;
        }
        DIR* pDir = opendir(path.c_str());
        if (pDir == nullptr) {
            pErrors->push_back("cannot read the folder " + path + ": " + strerror(errno));
            *pUnreadable = true;
            continue;
        }
        std::vector<std::string> found;
        while (const dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name == "." || name == "..") continue;
            std::string file = path + "/" + name;
            struct stat fileStat;
            // Folders inside the folder are left out, not descended into, and so are devices and
            // sockets. Since stat follows links, a link to a regular file counts as one.
            if (stat(file.c_str(), &fileStat) != 0 || S_ISREG(fileStat.st_mode)) found.push_back(file);
        }
        closedir(pDir);
        std::sort(found.begin(), found.end());
        // An empty folder is an error and so stops the whole import, even when the other paths
        // hold good images.
        if (found.empty()) pErrors->push_back(path + ": no files in the folder");
        pFiles->insert(pFiles->end(), found.begin(), found.end());
    }
}

// Each line gets its newline, the last one too. OpenIdentity splits the text at these newlines, so
// the two must change together.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + '\n';
    return joined;
}

// A key image ready to store: sealed, with its id and the identity its
// reader reports (sealed too, and as a keyed digest to find it by).
struct StagedImage {
    ImportedFile file;
    // The hash is that of the plain image. The digest and the two identity texts stay empty when
    // file.hasIdentity is false, and StoreStaged then writes NULL for them.
    std::string sha256, nonce, sealed, digest, identityNonce, identitySealed;
};

// Turns one file into a row ready to store: the image is loaded, hashed and given its id, the
// identity its reader should report is worked out, and both are sealed. The plain copies made on
// the way are wiped once they have been sealed. Nothing here touches the database.
bool StageImage(const KeyKind& kind, const std::string& path, const Vault& vault, StagedImage* pItem,
                std::string* pError) {
    HexImage image;
    if (!LoadKeyImage(path, "auto", 32, &image, pError)) return false;
    // From here on only the bytes in image.data are used, so the text lines are wiped at once.
    for (std::string& line : image.lines) Wipe(&line);
    pItem->file.path = path;
    pItem->sha256 = Sha256Hex(image.data);
    // The id is the start of the image's hash, so the same image gets the same id in whichever
    // file it comes, and OpenImage can check an opened image against its id.
    pItem->file.id = pItem->sha256.substr(0, kKeyIdHexDigits);
    std::vector<std::string> lines;
    // An image without a known identity is still staged. The reason is kept in noIdentityWhy for
    // the caller, and FindByIdentity cannot find such an image later.
    pItem->file.hasIdentity = ExpectedIdentity(kind, image.data, &lines, &pItem->file.noIdentityWhy);
    if (pItem->file.hasIdentity) {
        // The digest is made of the list of lines, not of the joined text. FindByIdentity makes it
        // from the lines a TV reports, so the kind and the lines have to be the same in both
        // places.
        pItem->digest = vault.IdentityDigest(kind.name, lines);
        std::string joined = JoinLines(lines);
        std::vector<uint8_t> plain(joined.begin(), joined.end());
        vault.Seal(plain, &pItem->identityNonce, &pItem->identitySealed);
        Wipe(&plain);
        Wipe(&joined);
        for (std::string& line : lines) Wipe(&line);
    }
    // The hash and the identity have been taken from the plain bytes by now. Sealing is their last
    // use, and the wipe has to stay behind it.
    vault.Seal(image.data, &pItem->nonce, &pItem->sealed);
    Wipe(&image.data);
    return true;
}

// Reads and seals every file of an import; a file that cannot be read, a
// bad image and two files of one image or one identity are errors.
void StageFiles(const KeyKind& kind, const std::vector<std::string>& files, const Vault& vault,
                std::vector<StagedImage>* pStaged, bool* pUnreadable, std::vector<std::string>* pErrors) {
    // Both maps keep the first file that showed a value, so that a message about a duplicate can
    // name the two files.
    std::map<std::string, std::string> byImage;     // sha256 -> file
    std::map<std::string, std::string> byIdentity;  // identity digest -> file
    for (const std::string& path : files) {
        StagedImage item;
        std::string error;
        // A file that cannot be opened is input missing, not a bad image.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The file is opened here only to tell the two failures apart and is closed again;
        // StageImage loads it by its path.
        if (fd < 0) {
            pErrors->push_back("cannot read " + path + ": " + strerror(errno));
            *pUnreadable = true;
            continue;
        }
        close(fd);
        if (!StageImage(kind, path, vault, &item, &error)) {
            pErrors->push_back(error);
            continue;
        }
        // emplace leaves an existing entry alone: of three equal files, the second and the third
        // are each reported against the first.
        auto sameImage = byImage.emplace(item.sha256, path);
        if (!sameImage.second)
            pErrors->push_back(sameImage.first->second + " and " + path + " hold the same image");
        if (item.file.hasIdentity) {
            auto sameIdentity = byIdentity.emplace(item.digest, path);
            // Files with the same image also have the same identity, so the identity is mentioned
            // only when the images differ.
            if (!sameIdentity.second && sameImage.second)
                pErrors->push_back(sameIdentity.first->second + " and " + path + " report the same identity");
        }
        // A duplicate is staged as well. That stores nothing, because Import gives up when there
        // is any error, and going on lets one call report every bad file.
        pStaged->push_back(std::move(item));
    }
}

// The staged images the inventory holds already, as the image or as its
// identity: each an error.
void FindStored(Db& db, const std::string& kind, const std::vector<StagedImage>& staged,
                std::vector<std::string>* pErrors) {
    // Runs inside Import's write transaction. The UNIQUE columns would refuse these images too,
    // but with one database error instead of a message for each file and the id it clashes with.
    for (const StagedImage& item : staged) {
        std::vector<Row> rows = db.Query("SELECT id FROM key_images WHERE sha256 = $1", {item.sha256});
        if (!rows.empty()) {
            pErrors->push_back(item.file.path + ": the image is already in the inventory (" +
                               Text(rows[0][0]) + ")");
            continue;
        }
        // Without an identity there is no digest to look for; such images are told apart by their
        // hash alone.
        if (!item.file.hasIdentity) continue;
        rows = db.Query("SELECT id FROM key_images WHERE kind = $1 AND identity_digest = $2",
                        {kind, item.digest});
        if (!rows.empty())
            pErrors->push_back(item.file.path + ": the inventory holds an image with the same identity (" +
                               Text(rows[0][0]) + ")");
    }
}

// Stores the staged images as free identities of `batch`, in their order.
void StoreStaged(Db& db, const std::string& kind, int64_t batch, const std::string& now,
                 const std::vector<StagedImage>& staged, ImportResult* pResult) {
    // The position counts from 0 in the order of the files. Reserve sorts by batch and then by
    // this number, so the images are handed out in the order they were imported.
    int64_t ord = 0;
    for (const StagedImage& item : staged) {
        // The identity goes in before its key image, whose id refers to this row.
        db.Execute(
            "INSERT INTO identities (id, kind, batch_id, ord, state, changed_at) VALUES ($1, $2, $3, $4, "
            "'free', $5)",
            {item.file.id, kind, batch, ord++, now});
        // NULL, not an empty text, stands for a missing identity. UNIQUE (kind, identity_digest)
        // lets any number of NULLs stand side by side but would refuse a second empty text of one
        // kind, and OpenIdentity recognises the case by the NULL nonce.
        Param none = nullptr;
        db.Execute(
            "INSERT INTO key_images (id, kind, sha256, nonce, sealed, identity_digest, identity_nonce, "
            "identity_sealed) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
            {item.file.id, kind, item.sha256, item.nonce, item.sealed,
             item.file.hasIdentity ? Param(item.digest) : none,
             item.file.hasIdentity ? Param(item.identityNonce) : none,
             item.file.hasIdentity ? Param(item.identitySealed) : none});
        // This is filled before the commit, so Import has to clear it again when the database
        // refuses something later.
        pResult->files.push_back(item.file);
    }
}

}  // namespace

// Status starts a row of zeros for each of these kinds, and IsKeyKind accepts the names listed
// here other than the MAC and serial ones.
const std::vector<std::string>& AllKinds() {
    static const std::vector<std::string> kinds = {"cip", "hc2", "dip",    "wdv",
                                                   "nfx", "pvr", kMacKind, kSerialKind};
    return kinds;
}

// False for MAC addresses and serial numbers, which have no image, and for names that are not in
// the list.
bool IsKeyKind(const std::string& kind) {
    return kind != kMacKind && kind != kSerialKind &&
           std::find(AllKinds().begin(), AllKinds().end(), kind) != AllKinds().end();
}

// These names are stored in the database. They must match the CHECK list of the identities table
// and the literals in the queries below, so renaming one needs a migration.
const char* StateName(State state) {
    switch (state) {
        case State::kFree:
            return "free";
        case State::kReserved:
            return "reserved";
        case State::kWritten:
            return "written";
        case State::kConsumed:
            return "consumed";
        case State::kInDoubt:
            return "in_doubt";
    }
    return "?";
}

// ParseState searches this list, so a state left out here could no longer be read back from a row,
// and Status and Report would not count it.
const std::vector<State>& AllStates() {
    static const std::vector<State> states = {State::kFree, State::kReserved, State::kWritten,
                                              State::kConsumed, State::kInDoubt};
    return states;
}

// The name must match exactly. On false *pState keeps its old value.
bool ParseState(const std::string& name, State* pState) {
    for (State state : AllStates()) {
        if (name == StateName(state)) {
            *pState = state;
            return true;
        }
    }
    return false;
}

// Reads six pairs of hex digits into the low 48 bits, the first pair highest. On false *pValue is
// left as it was.
bool ParseMac(const std::string& text, uint64_t* pValue) {
    // A query may name an address with '-' between its pairs.
    std::string mac = text;
    std::replace(mac.begin(), mac.end(), '-', ':');
    std::string error;
    // This check has to come before the conversion below, because std::stoul throws when a pair
    // does not begin with a digit it can read.
    if (!ValidMacText(mac, &error)) return false;
    uint64_t value = 0;
    // Each step of 3 passes two digits and a separator. 00:1A:2B:00:00:01 goes through 0x00,
    // 0x001A and 0x001A2B and ends as 0x001A2B000001.
    for (size_t i = 0; i < mac.size(); i += 3) value = value << 8 | std::stoul(mac.substr(i, 2), nullptr, 16);
    *pValue = value;
    return true;
}

// Upper case with leading zeros is the form in which MAC addresses are stored as ids, so
// 0x001A2B00000A becomes 00:1A:2B:00:00:0A. The text is 17 characters and the terminating zero,
// which fills the buffer exactly.
std::string MacText(uint64_t value) {
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(value >> 40 & 0xFF),
             static_cast<unsigned>(value >> 32 & 0xFF), static_cast<unsigned>(value >> 24 & 0xFF),
             static_cast<unsigned>(value >> 16 & 0xFF), static_cast<unsigned>(value >> 8 & 0xFF),
             static_cast<unsigned>(value & 0xFF));
    return text;
}

bool IsUtcTime(const std::string& text) {
    // The forms the inventory writes, so that text order is time order.
    static const char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
    // Ten characters are the date alone, the whole form is date and time. A date sorts before
    // every time of its own day, so as a lower bound it takes in the whole day.
    if (text.size() != 10 && text.size() != strlen(kForm)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // This checks the shape only: digits where the form has a d and the same character
        // elsewhere. A month 13 passes.
        bool ok = kForm[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kForm[i];
        if (!ok) return false;
    }
    return true;
}

std::string Inventory::NowUtc() { return UtcNow(); }

int Inventory::SchemaVersion() { return kSchemaVersion; }

// m_now holds the clock as a function, and the times this class stamps on batches, changes and
// audit entries are read through it.
Inventory::Inventory(std::unique_ptr<Db> db, std::string actor)
    : m_db(std::move(db)), m_actor(std::move(actor)), m_now(&Inventory::NowUtc) {}

// Returns an inventory only when its schema is at this tool's version. Otherwise the result is
// null, and the connection is closed with the object that owned it.
std::unique_ptr<Inventory> Inventory::Open(const std::string& url, const std::string& actor,
                                           std::string* pError) {
    std::unique_ptr<Db> db = OpenDb(url, pError);
    if (!db) return nullptr;
    std::unique_ptr<Inventory> inventory(new Inventory(std::move(db), actor));
    try {
        inventory->Migrate();
    } catch (const DbError& e) {
        *pError = std::string("inventory schema: ") + e.what();
        return nullptr;
    }
    return inventory;
}

// Brings the database from whatever version it has to kSchemaVersion in a single transaction, so
// that no other station sees a schema between two versions.
void Inventory::Migrate() {
    WriteTransaction tx(m_db.get());
    const bool pg = m_db->Kind() == Backend::kPostgres;
    // The lock belongs to the transaction and goes when that ends. A second station waits here,
    // then reads the version the first one stored and finds no step left to run.
    if (pg) m_db->Query("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
    m_db->Script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // A new database has an empty table, where MAX gives NULL. The loop needs that to come out as
    // 0, so that it begins with the first step.
    int64_t version = FirstInt(m_db->Query("SELECT MAX(version) FROM schema_version"));
    // An older tool does not know what a newer schema expects of its rows, so it refuses to work
    // on it at all.
    if (version > kSchemaVersion) {
        throw DbError("the inventory has schema version " + std::to_string(version) +
                      ", newer than this tool's " + std::to_string(kSchemaVersion));
    }
    // A database at version 3 runs the entries 3 and 4 and gets the rows 4 and 5. Entries below
    // the stored version are not run again, so a change to an existing entry never reaches
    // databases that have passed it: it needs an entry of its own.
    for (int64_t step = version; step < kSchemaVersion; ++step) {
        std::string sql =
            Replace(kMigrations[step], "%ID%", pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY");
        sql = Replace(sql, "%AUDIT%", pg ? kPostgresAuditGuard : kSqliteAuditGuard);
        m_db->Script(sql);
        m_db->Execute("INSERT INTO schema_version (version) VALUES ($1)", {step + 1});
    }
    tx.Commit();
}

// A database error is turned into 0, so 0 can also mean that the version could not be read.
int Inventory::StoredSchemaVersion() {
    try {
        return static_cast<int>(FirstInt(m_db->Query("SELECT MAX(version) FROM schema_version")));
    } catch (const DbError&) {
        return 0;
    }
}

// Opens no transaction and catches nothing. Called within a caller's transaction, the entry is
// stored or dropped together with the change it describes, and a failure here stops that change.
void Inventory::LogAs(const std::string& who, const std::string& action, const std::string& item,
                      const std::string& detail) {
    m_db->Execute("INSERT INTO audit (at, who, action, item, detail) VALUES ($1, $2, $3, $4, $5)",
                  {m_now(), who, action, item, detail});
}

// For an entry that goes with no change of an identity: the single insert stands alone, under the
// name the caller gives.
bool Inventory::WriteAudit(const std::string& who, const std::string& action, const std::string& item,
                           const std::string& detail, std::string* pError) {
    return Guarded(pError, [&] {
        LogAs(who, action, item, detail);
        return true;
    });
}

// Returns the database's number for the batch. It must run in the caller's transaction and before
// the identities are inserted, as they refer to it. The count is stored as given and not checked
// against the rows that follow.
int64_t Inventory::NewBatch(const std::string& kind, const std::string& name, int64_t count) {
    return FirstInt(
        m_db->Query("INSERT INTO batches (kind, name, imported_at, item_count, operator) VALUES ($1, $2, $3, "
                    "$4, $5) RETURNING id",
                    {kind, name, m_now(), count, m_actor}));
}

// Compares the key in memory with the one the inventory was first sealed under. Database errors
// are thrown on to the caller, which has to catch them. Only Import passes `store`, from inside
// its write transaction, as that is the moment the inventory becomes tied to a key.
bool Inventory::CheckVaultLocked(const Vault& vault, bool store, std::string* pError) {
    if (!vault.Loaded()) {
        *pError = RunNeedText(RunNeed::kVaultKey);
        return false;
    }
    const std::string expected = vault.CheckValue();
    // The first import names the vault key; two stations importing first at
    // once both find the one that was stored.
    if (store)
        m_db->Execute("INSERT INTO vault_check (id, value) VALUES (1, $1) ON CONFLICT (id) DO NOTHING",
                      {expected});
    std::vector<Row> rows = m_db->Query("SELECT value FROM vault_check WHERE id = 1");
    // No stored value means that no import has been completed yet, so there is nothing that
    // another key could have sealed.
    if (rows.empty() || !rows[0][0]) return true;
    const std::string& stored = *rows[0][0];
    // The lengths are compared first because sodium_memcmp reads the same number of bytes from
    // both texts.
    if (stored.size() != expected.size() ||
        sodium_memcmp(stored.data(), expected.data(), stored.size()) != 0) {
        *pError = "wrong vault key: this inventory's key images are sealed under another one";
        return false;
    }
    return true;
}

// Passes false for `store`, so that merely checking a key never ties a new inventory to it.
bool Inventory::CheckVault(const Vault& vault, std::string* pError) {
    return Guarded(pError, [&] { return CheckVaultLocked(vault, false, pError); });
}

// Works in two phases. Reading, hashing and sealing the files happen before the transaction, so
// the write lock is not held while files are read; the checks against the inventory and the
// inserts then happen inside it. It is all or nothing: one bad file or duplicate and no image is
// stored.
bool Inventory::Import(const std::string& kind, const std::vector<std::string>& paths,
                       const std::string& batchName, const Vault& vault, ImportResult* pResult,
                       std::vector<std::string>* pErrors) {
    pErrors->clear();
    *pResult = ImportResult();
    const KeyKind* pKind = FindKeyKind(kind);
    if (!IsKeyKind(kind) || pKind == nullptr) {
        pErrors->push_back("unknown key kind " + kind);
        return false;
    }
    // A wrong vault key is told before any file is looked at.
    std::string vaultError;
    if (!CheckVault(vault, &vaultError)) {
        pErrors->push_back(vaultError);
        return false;
    }
    std::vector<std::string> files;
    ExpandPaths(paths, &files, pErrors, &pResult->unreadable);
    std::vector<StagedImage> staged;
    StageFiles(*pKind, files, vault, &staged, &pResult->unreadable, pErrors);
    // This is the case of an empty list of paths, as an empty folder or a bad file has left an
    // error already. It also ensures that paths.front() exists further down.
    if (staged.empty() && pErrors->empty()) pErrors->push_back("no key image to import");
    // pResult->unreadable survives this return, so the caller can tell input that could not be
    // read from images that are bad.
    if (!pErrors->empty()) return false;
    try {
        WriteTransaction tx(m_db.get());
        // The key is checked again under the write lock, because another station may have stored
        // the value of its own key since the first check.
        if (!CheckVaultLocked(vault, true, &vaultError)) {
            pErrors->push_back(vaultError);
            return false;
        }
        FindStored(*m_db, kind, staged, pErrors);
        if (!pErrors->empty()) return false;
        // A folder's name is any bytes; a batch's name is text.
        const std::string& first = paths.front();
        // Without a name from the caller the batch is called after the first path, even when
        // several were given.
        const std::string name = !batchName.empty() ? batchName : IsUtf8(first) ? first : Printable(first);
        int64_t batch = NewBatch(kind, name, static_cast<int64_t>(staged.size()));
        StoreStaged(*m_db, kind, batch, m_now(), staged, pResult);
        Log("import", "batch " + std::to_string(batch),
            kind + ": " + std::to_string(staged.size()) + " images from " + name);
        tx.Commit();
        // Set only after the commit, so a batch number in the result means that the batch is
        // stored.
        pResult->batch = batch;
        return true;
    } catch (const DbError& e) {
        pResult->files.clear();
        pErrors->push_back(std::string("import refused, nothing stored: ") + e.what());
        return false;
    }
}

// Stores the range as one row, for the overlap check, and each address as a free identity of its
// own. *pBatch is set before the commit and is meaningful only when the result is true.
bool Inventory::AddMacs(const std::string& firstText, int64_t count, int64_t* pBatch, std::string* pError) {
    uint64_t first = 0;
    if (!ParseMac(firstText, &first)) {
        *pError = "not a MAC address (like 00:1A:2B:00:00:00): " + firstText;
        return false;
    }
    if (count < 1 || count > kMaxRange) {
        *pError = "a MAC range holds 1 to " + std::to_string(kMaxRange) + " addresses";
        return false;
    }
    // Written as a subtraction so that nothing can overflow. From FF:FF:FF:FF:FF:FE one more
    // address is left: a count of 2 gives 1 > 1 and fits, a count of 3 gives 2 > 1 and is refused.
    if (static_cast<uint64_t>(count) - 1 > kMacLast - first) {
        *pError =
            "the range " + MacText(first) + " + " + std::to_string(count) + " runs past FF:FF:FF:FF:FF:FF";
        return false;
    }
    const int64_t start = static_cast<int64_t>(first);
    try {
        WriteTransaction tx(m_db.get());
        // Two ranges overlap when each begins before the other ends. With 10 + 5 stored, a new 15
        // + 5 fails the second test, as 15 < 15 is false, and is accepted; a new 14 + 1 meets
        // both, as 10 < 15 and 14 < 15, and is refused.
        std::vector<Row> rows = m_db->Query(
            "SELECT first_value, item_count FROM mac_ranges WHERE first_value < $1 AND $2 < first_value + "
            "item_count",
            {start + count, start});
        if (!rows.empty()) {
            uint64_t other = static_cast<uint64_t>(Int(rows[0][0]));
            *pError = "the range " + MacText(first) + " + " + std::to_string(count) + " overlaps " +
                      MacText(other) + " + " + Text(rows[0][1]);
            return false;
        }
        const std::string name = MacText(first) + " + " + std::to_string(count);
        *pBatch = NewBatch(kMacKind, name, count);
        m_db->Execute("INSERT INTO mac_ranges (first_value, item_count, batch_id) VALUES ($1, $2, $3)",
                      {start, count, *pBatch});
        // Read once, so that all addresses of the batch carry the same time.
        const std::string now = m_now();
        for (int64_t i = 0; i < count; ++i) {
            m_db->Execute(
                "INSERT INTO identities (id, kind, batch_id, ord, state, changed_at) VALUES ($1, $2, $3, $4, "
                "'free', $5)",
                {MacText(first + static_cast<uint64_t>(i)), std::string(kMacKind), *pBatch, i, now});
        }
        Log("add-macs", "batch " + std::to_string(*pBatch), name);
        tx.Commit();
        return true;
    } catch (const DbError& e) {
        *pError = std::string("MAC range refused: ") + e.what();
        return false;
    }
}

// Builds serial numbers of exactly kSerialChars characters: the prefix, then a counter filled up
// with zeros. They become free identities of one batch, in the order of the counter.
bool Inventory::AddSerials(const std::string& prefix, int64_t first, int64_t count, int64_t* pBatch,
                           std::string* pError) {
    for (char c : prefix) {
        // Bytes above 0x7F are caught whether char is signed or not: they are negative and below
        // 0x20, or positive and above 0x7E.
        if (c < 0x20 || c > 0x7E) {
            *pError = "a serial number prefix is printable ASCII only";
            return false;
        }
    }
    // At least one character must remain, so `digits` below is 1 or more.
    if (prefix.size() >= kSerialChars) {
        *pError = "a serial number has " + std::to_string(kSerialChars) +
                  " characters: the prefix leaves no room for a counter";
        return false;
    }
    if (count < 1 || count > kMaxRange || first < 0) {
        *pError = "a serial range holds 1 to " + std::to_string(kMaxRange) + " numbers from 0 on";
        return false;
    }
    const int digits = static_cast<int>(kSerialChars - prefix.size());
    int64_t limit = 1;
    // Computes 10 to the power of `digits`: 3 digits give 1000. It stops before the product would
    // overflow, at 10^18, so with 19 digits or more the counters are limited to 18 digits.
    for (int i = 0; i < digits && limit <= INT64_MAX / 10; ++i) limit *= 10;
    // The last counter, first + count - 1, must stay below the limit, and subtracting avoids an
    // overflow for a large `first`. With 3 digits and a count of 10, 990 passes and ends at 999,
    // while 991 is refused.
    if (first > limit - count) {
        *pError = "the counter " + std::to_string(first) + " + " + std::to_string(count) + " does not fit " +
                  std::to_string(digits) + " digits after the prefix \"" + prefix + "\"";
        return false;
    }
    // With four digits left after the prefix AB, 7 becomes AB0007. The limit check above keeps the
    // number from being longer than `digits`; otherwise the count of zeros would wrap around.
    auto serial = [&](int64_t n) {
        std::string number = std::to_string(n);
        return prefix + std::string(static_cast<size_t>(digits) - number.size(), '0') + number;
    };
    try {
        WriteTransaction tx(m_db.get());
        // Serials of one prefix and length sort as their counters do.
        std::vector<Row> rows = m_db->Query(
            "SELECT id FROM identities WHERE kind = $1 AND id >= $2 AND id <= $3 ORDER BY id LIMIT 1",
            {std::string(kSerialKind), serial(first), serial(first + count - 1)});
        // Whole serial numbers are compared, not prefixes and counters, so a clash is found even
        // when the earlier range was entered with a different split between the two. The message
        // names the lowest one.
        if (!rows.empty()) {
            *pError = "serial number " + Text(rows[0][0]) + " is already in the inventory";
            return false;
        }
        const std::string name = serial(first) + " + " + std::to_string(count);
        *pBatch = NewBatch(kSerialKind, name, count);
        const std::string now = m_now();
        for (int64_t i = 0; i < count; ++i) {
            m_db->Execute(
                "INSERT INTO identities (id, kind, batch_id, ord, state, changed_at) VALUES ($1, $2, $3, $4, "
                "'free', $5)",
                {serial(first + i), std::string(kSerialKind), *pBatch, i, now});
        }
        Log("add-serials", "batch " + std::to_string(*pBatch), name);
        tx.Commit();
        return true;
    } catch (const DbError& e) {
        *pError = std::string("serial numbers refused: ") + e.what();
        return false;
    }
}

// Takes the next free identity of the kind, the oldest batch first, and ties it to a station,
// fixture, port and run. The pick, the change and the audit entry are one transaction, so two
// stations cannot get the same identity.
ReserveResult Inventory::Reserve(const std::string& kind, const Reservation& reservation, Identity* pIdentity,
                                 std::string* pError) {
    try {
        WriteTransaction tx(m_db.get());
        // On a shared server, rows another station has locked are passed
        // over rather than waited for; SQLite's write lock already admits
        // one station at a time.
        const std::string pick =
            "SELECT id FROM identities WHERE kind = $1 AND state = 'free' ORDER BY batch_id, ord LIMIT 1" +
            std::string(m_db->Kind() == Backend::kPostgres ? " FOR UPDATE SKIP LOCKED" : "");
        std::vector<Row> rows = m_db->Query(pick, {kind});
        // On PostgreSQL this can also mean that the free rows left are locked by other stations at
        // this moment, since locked rows are passed over.
        if (rows.empty()) {
            *pError = "inventory empty: " + kind;
            return ReserveResult::kEmpty;
        }
        const std::string id = Text(rows[0][0]);
        // The state is tested again in the update itself, so a row that is no longer free is left
        // unchanged and shows up as a count of 0.
        int64_t changed = m_db->Execute(
            "UPDATE identities SET state = 'reserved', station = $2, fixture = $3, port = $4, run_id = $5, "
            "reserved_at = $6, changed_at = $7 WHERE id = $1 AND state = 'free'",
            {id, reservation.station, reservation.fixture, reservation.port, reservation.runId,
             reservation.at.empty() ? m_now() : reservation.at, m_now()});
        // Goes to the handler below, so the caller gets kError and nothing of this attempt is
        // committed.
        if (changed != 1) throw DbError("identity " + id + " was taken by another station");
        Log("reserve", id,
            "station " + reservation.station + ", fixture " + reservation.fixture + ", port " +
                reservation.port + ", run " + reservation.runId);
        // The row is read back rather than put together here, so the caller sees the times that
        // were actually stored.
        rows =
            m_db->Query(std::string("SELECT ") + kIdentityColumns + " FROM identities WHERE id = $1", {id});
        // *pIdentity is filled only after this, so a caller is not given an identity whose
        // reservation failed to be stored.
        tx.Commit();
        *pIdentity = IdentityFrom(rows.at(0));
        return ReserveResult::kReserved;
    } catch (const DbError& e) {
        *pError = std::string("reservation failed: ") + e.what();
        return ReserveResult::kError;
    }
}

// The common path of the Mark and Release calls. The allowed old states are part of the update's
// condition, so the check and the change are one step and a move that is not allowed changes
// nothing. `from` needs at least one state, or the list in the SQL would be empty.
bool Inventory::Move(const std::string& id, const std::vector<State>& from, State to, bool clearReservation,
                     const std::string& action, const std::string& detail, std::string* pError) {
    return Guarded(pError, [&] {
        WriteTransaction tx(m_db.get());
        std::string sql = "UPDATE identities SET state = $2, changed_at = $3";
        if (clearReservation)
            sql += ", station = NULL, fixture = NULL, port = NULL, run_id = NULL, reserved_at = NULL";
        sql += " WHERE id = $1 AND state IN (";
        // The first three parameters are the id, the new state and the time, so the allowed states
        // begin at $4.
        std::vector<Param> params = {id, std::string(StateName(to)), m_now()};
        std::string allowed;
        for (State state : from) {
            params.emplace_back(std::string(StateName(state)));
            // The size after adding is the number of the parameter just added: for reserved and
            // written the list becomes $4, $5, and the first one gets no comma.
            sql += (params.size() > 4 ? ", $" : "$") + std::to_string(params.size());
            allowed += (allowed.empty() ? "" : " or ") + std::string(StateName(state));
        }
        sql += ")";
        // The id is the primary key, so the count is 1 or 0. The query below only finds out why it
        // was 0: no such identity, or one in another state.
        if (m_db->Execute(sql, params) != 1) {
            std::vector<Row> rows = m_db->Query("SELECT state FROM identities WHERE id = $1", {id});
            *pError = rows.empty() ? "no identity " + id + " in the inventory"
                                   : id + " is " + Text(rows[0][0]) + ", not " + allowed + ": it stays so";
            return false;
        }
        Log(action, id, detail);
        tx.Commit();
        return true;
    });
}

// Allowed from reserved alone, so a second call for the same identity fails. The reservation stays
// with it.
bool Inventory::MarkWritten(const std::string& id, std::string* pError) {
    return Move(id, {State::kReserved}, State::kWritten, false, "written", "", pError);
}

// Also allowed from in doubt, for an identity that the TV later proves to hold. The station and
// port are kept, and Unsettled searches by them.
bool Inventory::MarkConsumed(const std::string& id, std::string* pError) {
    return Move(id, {State::kReserved, State::kWritten, State::kInDoubt}, State::kConsumed, false, "consumed",
                "", pError);
}

// A consumed identity cannot be put in doubt again, and one already in doubt is refused too, so
// its first reason stays the one in the log.
bool Inventory::MarkInDoubt(const std::string& id, const std::string& why, std::string* pError) {
    return Move(id, {State::kReserved, State::kWritten}, State::kInDoubt, false, "in-doubt", why, pError);
}

// Makes an identity available to Reserve again and clears who held it. Written is not accepted:
// such an identity has to be put in doubt before it can become free.
bool Inventory::ReleaseNeverSent(const std::string& id, const std::string& why, std::string* pError) {
    return Move(id, {State::kReserved, State::kInDoubt}, State::kFree, true, "release", why, pError);
}

// Takes the station's lock and logs a start, whose audit number then serves as proof that the lock
// is still this run's. `held` begins as kError, so a database error on the way is reported as one.
Inventory::Hold Inventory::HoldStation(const std::string& station, const std::string& runId,
                                       std::string* pError) {
    Hold held = Hold::kError;
    Guarded(pError, [&] {
        // The lock comes before the log entry, so a second program under the same name is turned
        // away without leaving a newer start that would make the holder lose its claim.
        if (!m_db->LockStation(station)) {
            held = Hold::kBusy;
            return false;
        }
        // The newest start under the name is this one's for as long as it
        // holds the lock: one that is newer came while the lock was gone.
        const std::string newest = "SELECT MAX(id) FROM audit WHERE action = 'station-start' AND item = $1";
        WriteTransaction tx(m_db.get());
        Log("station-start", station, "run " + runId);
        // Read in the same transaction as the insert, so this is the number of the entry just
        // written.
        const int64_t own = FirstInt(m_db->Query(newest, {station}));
        tx.Commit();
        Db* pDb = m_db.get();
        // With 41 as its own start, the check holds while 41 is the newest; once another program
        // has logged 57 for this station, it fails. `own` and the query text are copied because
        // the check outlives this call, and the plain pointer is to the object that keeps the
        // check.
        m_db->SetLockCheck(
            [pDb, newest, station, own] { return FirstInt(pDb->Query(newest, {station})) == own; });
        held = Hold::kHeld;
        return true;
    });
    return held;
}

// Must run before this run reserves anything: it takes every reserved or written identity of the
// station, whichever run it belongs to. None goes back to free, because whether a TV received it
// is not known here.
bool Inventory::MarkStaleReservationsInDoubt(const std::string& station, std::vector<std::string>* pIds,
                                             std::string* pError) {
    pIds->clear();
    std::vector<std::string> ids;
    bool ok = Guarded(pError, [&] {
        WriteTransaction tx(m_db.get());
        std::vector<Row> rows = m_db->Query(
            "SELECT id, run_id FROM identities WHERE station = $1 AND state IN ('reserved', 'written') ORDER "
            "BY id",
            {station});
        for (const Row& row : rows) {
            const std::string id = Text(row[0]);
            m_db->Execute("UPDATE identities SET state = 'in_doubt', changed_at = $2 WHERE id = $1",
                          {id, m_now()});
            // The entry names the run that broke off, so the log still tells which one left the
            // identity open.
            Log("in-doubt", id,
                "station " + station + " restarted; run " + Text(row[1]) + " ended without a verdict");
            ids.push_back(id);
        }
        tx.Commit();
        return true;
    });
    // Only what was committed is told.
    if (ok) *pIds = std::move(ids);
    return ok;
}

// Opens one key image in memory. The caller then owns the plain bytes and has to wipe them after
// use; on failure *pImage is empty.
bool Inventory::OpenImage(const std::string& id, const Vault& vault, std::vector<uint8_t>* pImage,
                          std::string* pError) {
    pImage->clear();
    return Guarded(pError, [&] {
        if (!CheckVaultLocked(vault, false, pError)) return false;
        std::vector<Row> rows = m_db->Query("SELECT nonce, sealed FROM key_images WHERE id = $1", {id});
        if (rows.empty()) {
            *pError = "no key image " + id + " in the inventory";
            return false;
        }
        std::vector<uint8_t> plain;
        // Open proves that the sealed text was made under this key and not changed. The hash
        // proves that it is the image of this id: another row's sealed image would open as well
        // but would not match.
        if (!vault.Open(Text(rows[0][0]), Text(rows[0][1]), &plain) ||
            Sha256Hex(plain).compare(0, kKeyIdHexDigits, id) != 0) {
            // The bytes may be a complete image that belongs to another id, so they are wiped
            // before the error is returned.
            Wipe(&plain);
            *pError = "key image " + id + " does not open under this vault key";
            return false;
        }
        *pImage = std::move(plain);
        return true;
    });
}

// Gives back the lines the TV's reader should report for an image, without opening the image
// itself.
bool Inventory::OpenIdentity(const std::string& id, const Vault& vault, std::vector<std::string>* pLines,
                             std::string* pError) {
    pLines->clear();
    return Guarded(pError, [&] {
        if (!CheckVaultLocked(vault, false, pError)) return false;
        std::vector<Row> rows =
            m_db->Query("SELECT identity_nonce, identity_sealed FROM key_images WHERE id = $1", {id});
        // A NULL nonce means the image was imported without an identity. That is an error here,
        // with a text of its own, so callers can tell it from an unknown id.
        if (rows.empty() || !rows[0][0]) {
            *pError = rows.empty() ? "no key image " + id + " in the inventory"
                                   : "the TV's reader reports no identity for key image " + id;
            return false;
        }
        std::vector<uint8_t> plain;
        if (!vault.Open(Text(rows[0][0]), Text(rows[0][1]), &plain)) {
            *pError = "the identity of key image " + id + " does not open under this vault key";
            return false;
        }
        std::string text(plain.begin(), plain.end());
        // Undoes JoinLines. For the lines a and b the text has 4 characters: the first is cut at
        // 1, the second runs from 2 to 3, and the loop ends at 4. Empty lines are kept, and a last
        // line without its newline is taken up to the end.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            pLines->push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return true;
    });
}

// Finding nothing is not an error: the result is true and *pId is empty. The search goes by the
// keyed digest, which is the same each time for the same lines, whereas a sealed text differs with
// its random nonce.
bool Inventory::FindByIdentity(const std::string& kind, const std::vector<std::string>& lines,
                               const Vault& vault, std::string* pId, std::string* pError) {
    pId->clear();
    return Guarded(pError, [&] {
        if (!CheckVaultLocked(vault, false, pError)) return false;
        std::vector<Row> rows =
            m_db->Query("SELECT id FROM key_images WHERE kind = $1 AND identity_digest = $2",
                        {kind, vault.IdentityDigest(kind, lines)});
        // UNIQUE (kind, identity_digest) allows one match at most, so the first row is the only
        // one.
        if (!rows.empty()) *pId = Text(rows[0][0]);
        return true;
    });
}

// True means that the question was answered; whether the identity exists is in *pFound, and
// *pIdentity is touched only if it does.
bool Inventory::Find(const std::string& id, Identity* pIdentity, bool* pFound, std::string* pError) {
    return Guarded(pError, [&] {
        std::vector<Row> rows =
            m_db->Query(std::string("SELECT ") + kIdentityColumns + " FROM identities WHERE id = $1", {id});
        *pFound = !rows.empty();
        if (*pFound) *pIdentity = IdentityFrom(rows[0]);
        return true;
    });
}

// Lists what a port still has open. Besides the unfinished states this takes in consumed
// identities that no TV record names as consumed, as when a run broke off between marking an
// identity and storing its record. The order keeps the identities of one run together.
bool Inventory::Unsettled(const std::string& station, const std::string& port,
                          std::vector<Identity>* pIdentities, std::string* pError) {
    pIdentities->clear();
    return Guarded(pError, [&] {
        for (const Row& row : m_db->Query(
                 std::string("SELECT ") + kIdentityColumns +
                     " FROM identities i WHERE station = $1 AND port = $2 AND (state IN ('reserved', "
                     "'written', 'in_doubt') OR (state = 'consumed' AND NOT EXISTS (SELECT 1 FROM "
                     "record_identities r WHERE r.identity_id = i.id AND r.state = 'consumed'))) ORDER BY "
                     "run_id, kind, batch_id, ord",
                 {station, port}))
            pIdentities->push_back(IdentityFrom(row));
        return true;
    });
}

bool Inventory::Status(StatusCounts* pCounts, std::string* pError) {
    pCounts->clear();
    for (const std::string& kind : AllKinds()) {
        // GROUP BY returns no row for a state that nothing is in, so the zeros are set first and a
        // kind with an empty stock still shows up.
        for (State state : AllStates()) (*pCounts)[kind][state] = 0;
    }
    return Guarded(pError, [&] {
        for (const Row& row :
             m_db->Query("SELECT kind, state, COUNT(*) FROM identities GROUP BY kind, state")) {
            State state;
            if (ParseState(Text(row[1]), &state)) (*pCounts)[Text(row[0])][state] = Int(row[2]);
        }
        return true;
    });
}

// Within a kind the order is the one Reserve picks by, so for the free state the list begins with
// the next identities to be handed out.
bool Inventory::List(State state, std::vector<Identity>* pIdentities, std::string* pError) {
    pIdentities->clear();
    return Guarded(pError, [&] {
        for (const Row& row :
             m_db->Query(std::string("SELECT ") + kIdentityColumns +
                             " FROM identities WHERE state = $1 ORDER BY kind, batch_id, ord",
                         {std::string(StateName(state))}))
            pIdentities->push_back(IdentityFrom(row));
        return true;
    });
}

// Makes one report for each batch of the kind, oldest first, with a count per state and the list
// of consumed identities. `since` is compared as text, so it needs one of the forms that IsUtcTime
// accepts.
bool Inventory::Report(const std::string& kind, const std::string& since, std::vector<BatchReport>* pBatches,
                       std::string* pError) {
    pBatches->clear();
    return Guarded(pError, [&] {
        std::vector<Row> batches = m_db->Query(
            "SELECT id, name, kind, imported_at, item_count FROM batches WHERE kind = $1 ORDER BY id",
            {kind});
        // Consumed and in doubt are where an image ends up (or waits for a
        // verdict): counted when it got there at or after `since`. The other
        // states are the count now.
        const char kSince[] = "(state NOT IN ('consumed', 'in_doubt') OR changed_at >= $2)";
        for (const Row& row : batches) {
            BatchReport report;
            report.batch = Int(row[0]);
            report.name = Text(row[1]);
            report.kind = Text(row[2]);
            report.importedAt = Text(row[3]);
            report.count = Int(row[4]);
            // As in Status, a state without rows would otherwise be missing from the map.
            for (State state : AllStates()) report.states[state] = 0;
            // For a batch of 10 with 6 free and 4 consumed, 3 of them before `since`, this gives 6
            // free and 1 consumed. The states then add up to 7 while report.count stays 10.
            for (const Row& counted :
                 m_db->Query(std::string("SELECT state, COUNT(*) FROM identities WHERE batch_id = $1 AND ") +
                                 kSince + " GROUP BY state",
                             {report.batch, since})) {
                State state;
                if (ParseState(Text(counted[0]), &state)) report.states[state] = Int(counted[1]);
            }
            // Uses the same lower bound as the count of consumed identities above, so the list and
            // the number describe the same period.
            for (const Row& used :
                 m_db->Query(std::string("SELECT ") + kIdentityColumns +
                                 " FROM identities WHERE batch_id = $1 AND state = 'consumed' AND "
                                 "changed_at >= $2 ORDER BY ord",
                             {report.batch, since}))
                report.consumed.push_back(IdentityFrom(used));
            pBatches->push_back(std::move(report));
        }
        return true;
    });
}

// Returns the whole log in the order of its numbers, not of its times, so entries of the same
// second keep the order in which they were numbered.
bool Inventory::Audit(std::vector<AuditEntry>* pEntries, std::string* pError) {
    pEntries->clear();
    return Guarded(pError, [&] {
        for (const Row& row : m_db->Query("SELECT at, who, action, item, detail FROM audit ORDER BY id"))
            pEntries->push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), Text(row[4])});
        return true;
    });
}

}  // namespace zz::pc::inventory
