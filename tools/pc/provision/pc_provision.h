// Provisioning in a sequence: the steps that take a TV's identities (key
// images, a MAC address, a serial number) from the inventory. Each identity
// is reserved for the TV before anything of it is sent, and its state then
// follows what the TV proved: written once the TV took it, consumed once a
// read-back showed it (or, for a MAC, once the TV took the line), free again
// only when nothing of it left the PC, in doubt for anything else.
#ifndef ZUZUZIZEZAZ_PC_PROVISION_H
#define ZUZUZIZEZAZ_PC_PROVISION_H

#include <stddef.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "inventory.h"
#include "pc_script.h"
#include "pc_station.h"

namespace zz::pc {

struct ProvisionOptions {
    std::string station;       // names the reservations (the host name by default)
    std::string actor;         // who the audit log names
    std::string runId;         // of this station run's reservations
    bool reprovision = false;  // a TV that holds a consumed image gets a fresh one
};

// How an identity travels to the TV: in the request itself (a MAC
// address in the set_mac line, a serial number in the write frame), or
// behind the TV's acknowledge of the request (a key image's HEX lines).
enum class Carried { kInRequest, kAfterAcknowledge };

// What a failed step leaves its identity as.
enum class LeftAs {
    kFree,            // provably nothing of it left the PC: free again
    kInDoubt,         // some of it may have reached the TV
    kWrittenInDoubt,  // the TV reported that it took it: written, then in doubt
};
// The rule, from how far the command that carried the identity got: free
// only while nothing of the identity can have been sent, in doubt from the
// moment any byte of it may have reached the TV.
LeftAs AfterFailure(Reached reached, Carried carried);

// What the provisioners of every TV of one station run share: the inventory
// (one connection, used by one TV at a time) and the vault key.
class ProvisionContext {
public:
    ProvisionContext(inventory::Inventory* pInventory, const inventory::Vault* pVault,
                     ProvisionOptions options);
    // The provisioner of one TV's run.
    std::unique_ptr<Provisioner> ForTv(const StationTv& tv);

    inventory::Inventory& Inventory() { return *m_pInventory; }
    const inventory::Vault* Vault() const { return m_pVault; }
    const ProvisionOptions& Options() const { return m_options; }
    std::mutex& Mutex() { return m_mutex; }

private:
    inventory::Inventory* m_pInventory;
    const inventory::Vault* m_pVault;  // null when no step needs one
    ProvisionOptions m_options;
    std::mutex m_mutex;
};

// A run id that no other run of this station shares: the time and the process.
std::string NewRunId();

// What `run` is given for provisioning.
struct ProvisionSetup {
    std::string db;            // --db URL
    std::string vaultKey;      // --vault-key FILE (empty: no key steps)
    std::string station;       // --station-name (empty: the host name)
    std::string operatorName;  // --operator (empty: the OS user)
    bool reprovision = false;
};

// The inventory of a run, opened before anything is sent.
struct Provisioning {
    std::unique_ptr<inventory::Inventory> inventory;
    std::unique_ptr<inventory::Vault> vault;
    std::unique_ptr<ProvisionContext> context;
    std::vector<std::string> stale;  // reservations of this station's earlier run, now in doubt
};

// Opens the inventory, loads the vault key and checks it against the
// inventory, takes the station name's lock (one process a station name),
// and marks the reservations this station's earlier run left without a
// verdict in doubt. False with the reason and the outcome (database
// unavailable: the database or the station's lock; usage: the vault key).
bool OpenProvisioning(const ProvisionSetup& setup, Provisioning* pProvisioning, std::string* pError,
                      Outcome* pOutcome);

}  // namespace zz::pc

#endif
