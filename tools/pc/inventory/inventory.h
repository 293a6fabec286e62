// The provisioning inventory: key images, MAC addresses and serial numbers
// to hand out, each to exactly one TV, and the states that say where each
// one is. Every change is one transaction with its line in the audit log.
#ifndef ZUZUZIZEZAZ_INVENTORY_H
#define ZUZUZIZEZAZ_INVENTORY_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inv_db.h"
#include "inv_vault.h"

namespace zz::pc::inventory {

// The kinds of identity besides the key kinds (cip, hc2, dip, wdv, nfx, pvr).
constexpr char kMacKind[] = "mac";
constexpr char kSerialKind[] = "serial";
// Every kind, key kinds first, in the order the status shows them.
const std::vector<std::string>& AllKinds();
bool IsKeyKind(const std::string& kind);

// free -> reserved -> written -> consumed; reserved or written -> in_doubt.
// Back to free only when it provably never reached the TV.
enum class State { kFree, kReserved, kWritten, kConsumed, kInDoubt };
const char* StateName(State state);
bool ParseState(const std::string& name, State* pState);
const std::vector<State>& AllStates();

// Where an identity goes: committed before anything of it is sent.
struct Reservation {
    std::string station;
    std::string fixture;
    std::string port;
    std::string runId;
    std::string at;  // UTC, ISO 8601 with Z; empty: when it is committed
};

struct Identity {
    std::string id;  // key image: 16 hex digits of its SHA-256; MAC: "00:1A:2B:00:00:00"; the serial
    std::string kind;
    State state = State::kFree;
    int64_t batch = 0;
    Reservation reservation;  // empty while free
    std::string changedAt;
};

struct ImportedFile {
    std::string path;
    std::string id;
    bool hasIdentity = false;
    std::string noIdentityWhy;  // why the TV's reader reports nothing comparable for it
};

struct ImportResult {
    int64_t batch = 0;
    std::vector<ImportedFile> files;
    bool unreadable = false;  // a file or folder could not be read (nothing is stored)
};

struct BatchReport {
    int64_t batch = 0;
    std::string name;
    std::string kind;
    std::string importedAt;
    int64_t count = 0;
    std::map<State, int64_t> states;
    std::vector<Identity> consumed;    // each with the TV it went into
    std::vector<std::string> records;  // per consumed image, the TV record naming it; empty: none
};

struct AuditEntry {
    std::string at, who, action, item, detail;
};

// Per kind, the number of identities in each state.
using StatusCounts = std::map<std::string, std::map<State, int64_t>>;

enum class ReserveResult { kReserved, kEmpty, kError };

class Inventory {
public:
    // Opens (and creates or migrates) the inventory a --db URL names;
    // `actor` is who the audit log names (the OS user or --operator).
    static std::unique_ptr<Inventory> Open(const std::string& url, const std::string& actor,
                                           std::string* pError);

    // The schema version this tool writes.
    static int SchemaVersion();
    int StoredSchemaVersion();

    // The clock the inventory stamps its own changes with (UTC ISO 8601).
    void SetClock(std::function<std::string()> now) { m_now = std::move(now); }
    static std::string NowUtc();

    // True when `vault` is the key this inventory's images are sealed under
    // (or the inventory holds none yet). Checked before anything is opened;
    // a vault without a key is "no vault key was given" (RunNeedText).
    bool CheckVault(const Vault& vault, std::string* pError);

    // Imports key images of `kind`: each FILE one image (binary or Intel
    // HEX), each DIR every regular file in it. All or nothing: a malformed
    // file, an image already here, two files with the same image or the
    // same identity refuse the whole import, with the reasons in pErrors.
    bool Import(const std::string& kind, const std::vector<std::string>& paths, const std::string& batchName,
                const Vault& vault, ImportResult* pResult, std::vector<std::string>* pErrors);
    // COUNT MAC addresses from FIRST ("00:1A:2B:00:00:00").
    bool AddMacs(const std::string& first, int64_t count, int64_t* pBatch, std::string* pError);
    // COUNT serial numbers PREFIX + zero-padded counter from FIRST, 16 characters each.
    bool AddSerials(const std::string& prefix, int64_t first, int64_t count, int64_t* pBatch,
                    std::string* pError);

    // Takes the next free identity of `kind` for a TV and commits it as
    // reserved. kEmpty (pError "inventory empty: KIND") when none is free.
    ReserveResult Reserve(const std::string& kind, const Reservation& reservation, Identity* pIdentity,
                          std::string* pError);
    // The TV reported the hand-over (or took the set_mac line).
    bool MarkWritten(const std::string& id, std::string* pError);
    // The read-back matched, where there is one.
    bool MarkConsumed(const std::string& id, std::string* pError);
    // Broke off where the TV may hold it: never handed out again by itself.
    bool MarkInDoubt(const std::string& id, const std::string& why, std::string* pError);
    // Provably never reached the TV (it refused the write before any byte
    // of the identity was sent, or an operator checked it): free again.
    bool ReleaseNeverSent(const std::string& id, const std::string& why, std::string* pError);
    // Takes `station`'s name for this process (its lock) and writes the
    // start of run `runId` under it to the audit log; the database then
    // checks on every new connection that no other process has started
    // under the name since. kBusy when another process holds the name.
    enum class Hold { kHeld, kBusy, kError };
    Hold HoldStation(const std::string& station, const std::string& runId, std::string* pError);
    // A station that starts: every identity its earlier runs reserved or
    // wrote without a verdict becomes in doubt.
    bool MarkStaleReservationsInDoubt(const std::string& station, std::vector<std::string>* pIds,
                                      std::string* pError);

    // The key image, opened in memory only; the caller wipes it.
    bool OpenImage(const std::string& id, const Vault& vault, std::vector<uint8_t>* pImage,
                   std::string* pError);
    // The identity lines the TV's reader reports for a stored image; false
    // (pError says so) for an image with none.
    bool OpenIdentity(const std::string& id, const Vault& vault, std::vector<std::string>* pLines,
                      std::string* pError);
    // The image of `kind` whose identity the TV reported; empty when none.
    bool FindByIdentity(const std::string& kind, const std::vector<std::string>& lines, const Vault& vault,
                        std::string* pId, std::string* pError);

    bool Find(const std::string& id, Identity* pIdentity, bool* pFound, std::string* pError);
    // What `station` reserved to `port` and is still without a verdict:
    // reserved, written or in doubt, and consumed with no record naming it
    // consumed (its station ended before the record was stored).
    bool Unsettled(const std::string& station, const std::string& port, std::vector<Identity>* pIdentities,
                   std::string* pError);
    bool Status(StatusCounts* pCounts, std::string* pError);
    bool List(State state, std::vector<Identity>* pIdentities, std::string* pError);
    // Per import batch of `kind`: the images consumed and put in doubt at
    // or after `since` (empty: ever), the other states as they are now.
    bool Report(const std::string& kind, const std::string& since, std::vector<BatchReport>* pBatches,
                std::string* pError);
    bool Audit(std::vector<AuditEntry>* pEntries, std::string* pError);
    // A line of the audit log that no change of the inventory's own writes
    // (a TV given a fresh image in place of one it held, a reconcile),
    // naming `who` and stamped with the inventory's clock like every other.
    bool WriteAudit(const std::string& who, const std::string& action, const std::string& item,
                    const std::string& detail, std::string* pError);

    Db& Database() { return *m_db; }

private:
    Inventory(std::unique_ptr<Db> db, std::string actor);
    void Migrate();
    void Log(const std::string& action, const std::string& item, const std::string& detail) {
        LogAs(m_actor, action, item, detail);
    }
    void LogAs(const std::string& who, const std::string& action, const std::string& item,
               const std::string& detail);
    bool Move(const std::string& id, const std::vector<State>& from, State to, bool clearReservation,
              const std::string& action, const std::string& detail, std::string* pError);
    int64_t NewBatch(const std::string& kind, const std::string& name, int64_t count);
    bool CheckVaultLocked(const Vault& vault, bool store, std::string* pError);

    std::unique_ptr<Db> m_db;
    std::string m_actor;
    std::function<std::string()> m_now;
};

// The value of a MAC address text of the form ValidMacText takes
// ("00:1A:2B:00:00:00"), or with '-' between its pairs; false for anything
// else.
bool ParseMac(const std::string& text, uint64_t* pValue);
std::string MacText(uint64_t value);
// True for "2026-12-25" or "2026-12-25T10:00:00Z".
bool IsUtcTime(const std::string& text);

}  // namespace zz::pc::inventory

#endif
