/*
 * Declares the inventory subcommands and runs the one given, turning its result into printed text
 * and an exit status. AddInventoryCommand comes first: it binds the options to an InventoryArgs
 * and keeps each subcommand's pointer there, and after the parse RunInventoryCommand asks those
 * pointers which one was given. Creating a vault key needs no database and is done at once; the
 * other commands share one opened Inventory, which Run hands to the matching branch. Failures
 * mostly end in Refused or Usage, so that scripts can tell a refusal, a malformed command and a
 * lost database apart by the status.
 */
#include "inv_cli.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "inv_output.h"
#include "inv_provision.h"
#include "inv_reconcile.h"
#include "inv_records.h"
#include "inventory.h"
#include "pc_program.h"
#include "pc_protocol.h"
#include "pc_transport.h"
#include "run_setup.h"

namespace zz::pc::inventory {

namespace {

// Closes the list of reasons when a path cannot be read or the inventory turns the import down.
constexpr char kImportRefused[] = "import refused: nothing of it is stored";

// A command that did not happen: refused (1), or the database could not be
// reached or broke off under it (75) when `pInventory`'s last statement
// failed so.
int Refused(const std::string& error, Inventory* pInventory = nullptr) {
    Complain(error);
    // Callers pass the inventory only where its database may be the cause. A vault key that does
    // not load or a station that is running leaves it null, and so counts as a plain refusal.
    const bool unavailable = pInventory != nullptr && pInventory->Database().Unavailable();
    return ExitStatus(unavailable ? Outcome::kDatabaseUnavailable : Outcome::kFailed);
}

// For mistakes the option declarations do not catch, such as import without --vault-key or release
// --force without a reason.
int Usage(const std::string& error) { return UsageError(error); }

// Who the audit log names: --operator, else the user the tool runs as.
std::string Actor(const std::string& operatorName) { return operatorName.empty() ? OsUser() : operatorName; }

// Nothing is handed to the inventory until the key option, each path and the vault key file have
// passed their checks, in that order.
int Import(Inventory* pInventory, const InventoryArgs& args) {
    Vault vault;
    std::string error;
    if (args.vaultKey.empty()) return Usage("import needs --vault-key FILE");
    // A file or folder that is not there is input missing, not a refused image.
    for (const std::string& path : args.paths) {
        // For a folder this tells only that it can be listed. A file inside may still be
        // unreadable, which shows later as result.unreadable and ends in the same status.
        if (access(path.c_str(), R_OK) != 0) {
            Complain("cannot read " + Printable(path) + ": " + strerror(errno));
            Complain(kImportRefused);
            return ExitStatus(Outcome::kInputMissing);
        }
    }
    if (!vault.Load(args.vaultKey, &error)) return Refused(error);
    ImportResult result;
    std::vector<std::string> errors;
    if (!pInventory->Import(args.kind, args.paths, args.batchName, vault, &result, &errors)) {
        for (const std::string& line : errors) Complain(Printable(line));
        // A lost database is asked about first, because it outranks what the images themselves did
        // wrong. Refused prints the closing line itself, so it appears once on either way out.
        if (pInventory->Database().Unavailable()) return Refused(kImportRefused, pInventory);
        Complain(kImportRefused);
        return ExitStatus(result.unreadable ? Outcome::kInputMissing : Outcome::kFailed);
    }
    for (const ImportedFile& file : result.files) {
        printf("%s  %s\n", file.id.c_str(), Printable(file.path).c_str());
        // Such a file still counts as imported: the total below is the number of files, with or
        // without an identity.
        if (!file.hasIdentity) printf("  no identity stored: %s\n", file.noIdentityWhy.c_str());
    }
    printf("imported %zu %s images as batch %lld\n", result.files.size(), args.kind.c_str(),
           static_cast<long long>(result.batch));
    return ExitStatus(Outcome::kOk);
}

// Settles what the TV on --port holds of the identities this station
// reserved to it, while the station is not running.
int ReconcilePort(Inventory* pInventory, const InventoryArgs& args) {
    std::string error;
    Vault vault;
    // The key is optional here. Without it Reconcile gets a null vault, and if it turns out to
    // need one, result.need says so.
    if (!args.vaultKey.empty() && !vault.Load(args.vaultKey, &error)) return Refused(error);
    const std::string station = args.stationName.empty() ? HostName() : args.stationName;
    bool running = false;
    // Probed before the port is opened, so that a running station does not get a second session on
    // its line. A probe that fails ends the command too, since it does not show that the station
    // has stopped.
    if (!ProbeStationLock(pInventory, station, &running, &error)) return Refused(error, pInventory);
    if (running) return Refused(StationRunningText(station) + ": reconcile its ports once it has stopped");
    int openError = 0;
    std::unique_ptr<Transport> line = OpenTransport(args.port, kDefaultBaud, &error, &openError);
    if (!line) {
        Complain(error);
        return ExitStatus(Outcome::kPortUnavailable);
    }
    // The session only borrows the transport. Because line is declared first, it is destroyed
    // after the session that uses it.
    Session session(line.get());
    RecordContext context{station, Actor(args.operatorName), "", ""};
    ReconcileResult result;
    bool ok = Reconcile(pInventory, &session, args.port, args.vaultKey.empty() ? nullptr : &vault, context,
                        &result, &error);
    // Printed before success is looked at, so the user sees what the result holds even when the
    // reconciliation failed.
    fputs(ReconcileText(result).c_str(), stdout);
    // Names the option that would supply what was missing. The text reaches the user only through
    // Refused, so it has no effect when ok is true.
    if (result.need != RunNeed::kNone) error += std::string(": ") + OptionGiving(result.need) + " FILE";
    return ok ? ExitStatus(Outcome::kOk) : Refused(error, pInventory);
}

// Each branch returns, and the parser lets exactly one subcommand through, so the order of the
// branches does not matter.
int Run(Inventory* pInventory, const InventoryArgs& args) {
    std::string error;
    if (args.pImport->parsed()) return Import(pInventory, args);
    if (args.pAddMacs->parsed()) {
        int64_t batch = 0;
        if (!pInventory->AddMacs(args.macFirst, args.count, &batch, &error))
            return Refused(error, pInventory);
        printf("added %lld MAC addresses from %s as batch %lld\n", args.count, args.macFirst.c_str(),
               static_cast<long long>(batch));
        return ExitStatus(Outcome::kOk);
    }
    if (args.pAddSerials->parsed()) {
        int64_t batch = 0;
        if (!pInventory->AddSerials(args.prefix, args.first, args.count, &batch, &error))
            return Refused(error, pInventory);
        printf("added %lld serial numbers as batch %lld\n", args.count, static_cast<long long>(batch));
        return ExitStatus(Outcome::kOk);
    }
    if (args.pStatus->parsed()) {
        StatusCounts counts;
        if (!pInventory->Status(&counts, &error)) return Refused(error, pInventory);
        fputs((args.json ? StatusJson(counts) : StatusText(counts)).c_str(), stdout);
        return ExitStatus(Outcome::kOk);
    }
    if (args.pList->parsed()) {
        State state;
        // The option takes any text, so an unknown state is caught here, before the database is
        // asked.
        if (!ParseState(args.state, &state)) return Usage("unknown state " + args.state);
        std::vector<Identity> identities;
        if (!pInventory->List(state, &identities, &error)) return Refused(error, pInventory);
        fputs((args.json ? ListJson(identities) : ListText(identities)).c_str(), stdout);
        return ExitStatus(Outcome::kOk);
    }
    if (args.pReport->parsed()) {
        // An empty since means the option was not given; it skips the check and goes to Report as
        // it is.
        if (!args.since.empty() && !IsUtcTime(args.since))
            return Usage("--since takes a UTC date or time: 2026-12-25 or 2026-12-25T10:00:00Z");
        std::vector<BatchReport> batches;
        // AttachRecords works on the batches that Report filled, so it must come second, and the
        // || skips it when Report failed.
        if (!pInventory->Report(args.kind, args.since, &batches, &error) ||
            !AttachRecords(pInventory, &batches, &error))
            return Refused(error, pInventory);
        fputs((args.json ? ReportJson(batches) : ReportText(batches)).c_str(), stdout);
        return ExitStatus(Outcome::kOk);
    }
    if (args.pRelease->parsed()) {
        // A forced release overrides the check on a running station, so the audit log must say
        // why.
        if (args.force && args.reason.empty()) return Usage("release --force needs --reason WHY");
        // With --reason "cable fell off" this reads "by hand, not stored on the TV: cable fell
        // off".
        std::string why = "by hand, not stored on the TV" + (args.reason.empty() ? "" : ": " + args.reason);
        // A station that is still running may be sending it right now.
        Identity identity;
        bool found = false;
        // A false return is a failed lookup, while found tells whether the id exists. An unknown
        // id skips the station check and is left to ReleaseNeverSent.
        if (!pInventory->Find(args.id, &identity, &found, &error)) return Refused(error, pInventory);
        const std::string& station = identity.reservation.station;
        if (found && !station.empty()) {
            bool running = false;
            if (!ProbeStationLock(pInventory, station, &running, &error)) return Refused(error, pInventory);
            // --force lifts this check only: a failed probe still ends the command, and
            // ReleaseNeverSent can still refuse.
            if (running && !args.force)
                return Refused(StationRunningText(station) + ", which reserved " + args.id +
                               ": it may be sending it; stop the station first (or --force --reason WHY)");
            // Running is true here only under --force. For a station st1 the log then reads
            // "forced while station st1 was running: by hand, not stored on the TV: cable fell
            // off".
            if (running) why = "forced while station " + station + " was running: " + why;
        }
        if (!pInventory->ReleaseNeverSent(args.id, why, &error)) return Refused(error, pInventory);
        printf("%s is free again\n", args.id.c_str());
        return ExitStatus(Outcome::kOk);
    }
    if (args.pReconcile->parsed()) return ReconcilePort(pInventory, args);
    return Usage("no inventory command");
}

}  // namespace

CLI::App* AddInventoryCommand(CLI::App* pApp, InventoryArgs* pArgs) {
    // The options keep references to these fields, so the InventoryArgs must stay where it is
    // until the parse is over.
    InventoryArgs& a = *pArgs;
    CLI::App* inv =
        pApp->add_subcommand("inventory", "The provisioning inventory: key images, MACs, serials");
    a.pCommand = inv;
    inv->footer(
        "Exit status:\n  0   done\n  1   refused: a bad or duplicate image, an overlapping range, a wrong or "
        "loose "
        "vault key, a state that does not allow the change\n  64  the command line is not well formed\n  66  "
        "a file or folder to import cannot be read\n  75  the database cannot be opened or is unavailable");
    // These three belong to the parent and serve all its subcommands, which is why --db and
    // --vault-key are checked when a command runs instead of being required here.
    AddDbOption(inv, &a.db);
    AddVaultKeyOption(inv, &a.vaultKey);
    AddOperatorOption(inv, &a.operatorName);
    inv->require_subcommand(1);

    a.pNewVaultKey = inv->add_subcommand("new-vault-key", "Write a new random vault key (mode 0600)");
    a.pNewVaultKey->add_option("file", a.file, "Where to write it; never overwritten")->required();

    // One list for import and report, so that both accept the same kinds. A new kind must be added
    // here before either takes it.
    const std::vector<std::string> keyKinds = {"cip", "hc2", "dip", "wdv", "nfx", "pvr"};
    a.pImport = inv->add_subcommand("import", "Import key images: one a file, or every file of a folder");
    a.pImport->add_option("kind", a.kind, "Key kind")->required()->check(CLI::IsMember(keyKinds));
    a.pImport->add_option("paths", a.paths, "FILE or DIR")->required();
    a.pImport->add_option("--batch", a.batchName, "Name of the batch (default: the first FILE or DIR)");

    a.pAddMacs = inv->add_subcommand("add-macs", "Add a range of MAC addresses");
    a.pAddMacs->add_option("first", a.macFirst, "First address, like 00:1A:2B:00:00:00")->required();
    a.pAddMacs->add_option("count", a.count, "Number of addresses")->required();

    a.pAddSerials =
        inv->add_subcommand("add-serials", "Add serial numbers: PREFIX and a zero-padded counter");
    a.pAddSerials->add_option("prefix", a.prefix, "Fixed start of every number")->required();
    a.pAddSerials->add_option("first", a.first, "First counter value")->required();
    // Shares its field with the count of add-macs, as other subcommands share kind and json. They
    // cannot collide, because one command line holds a single subcommand.
    a.pAddSerials->add_option("count", a.count, "Number of serial numbers")->required();

    a.pStatus = inv->add_subcommand("status", "Per kind, the number of identities in each state");
    a.pStatus->add_flag("--json", a.json, "As JSON");

    a.pList = inv->add_subcommand("list", "The identities in one state, with their reservations");
    a.pList->add_option("--state", a.state, "free, reserved, written, consumed or in_doubt")->required();
    a.pList->add_flag("--json", a.json, "As JSON");

    a.pReport = inv->add_subcommand("report", "Licence report: per import batch, where its images went");
    a.pReport->add_option("--kind", a.kind, "Key kind")->required()->check(CLI::IsMember(keyKinds));
    a.pReport->add_option(
        "--since", a.since,
        "Count what happened since this UTC date or time: the images consumed or put in doubt "
        "at or after it (free, reserved and written are the count now)");
    a.pReport->add_flag("--json", a.json, "As JSON");

    a.pRelease = inv->add_subcommand("release", "Return an identity that never reached the TV");
    a.pRelease->add_option("id", a.id, "The identity's id")->required();
    // Being required is what makes this flag work: the parser turns the command down without it,
    // so Run does not look at it again.
    a.pRelease->add_flag("--not-stored", a.notStored, "Confirm that the TV does not hold it")->required();
    a.pRelease->add_option("--reason", a.reason, "Why, for the audit log");
    a.pRelease->add_flag("--force", a.force,
                         "Release even while the station that reserved it is running (needs --reason)");

    a.pReconcile = inv->add_subcommand(
        "reconcile", "Settle the reserved and in-doubt identities of the TV on a port by what it holds");
    a.pReconcile->add_option("--port", a.port, "The TV's port, as its reservations name it")->required();
    AddStationNameOption(a.pReconcile, &a.stationName);
    return inv;
}

int RunInventoryCommand(const InventoryArgs& args) {
    std::string error;
    // Must stay ahead of the --db check, since a vault key can be made before there is any
    // inventory.
    if (args.pNewVaultKey->parsed()) {
        if (!Vault::CreateFile(args.file, &error)) return Refused(error);
        printf("vault key written to %s (mode 0600): keep it apart from the inventory\n", args.file.c_str());
        return ExitStatus(Outcome::kOk);
    }
    if (args.db.empty()) return Usage("inventory needs --db URL");
    // What the inventory keeps of a name is text: refused before anything is opened.
    for (const auto& named :
         {std::make_pair("--operator", &args.operatorName), std::make_pair("--batch", &args.batchName)}) {
        if (!IsUtf8(*named.second))
            return Usage(std::string(named.first) + " " + Printable(*named.second) + " is not UTF-8 text");
    }
    // The actor is fixed for the whole command when the inventory is opened. This function owns
    // the inventory, and Run only borrows it until it returns.
    std::unique_ptr<Inventory> inventory = Inventory::Open(args.db, Actor(args.operatorName), &error);
    if (!inventory) {
        Complain(error);
        return ExitStatus(Outcome::kDatabaseUnavailable);
    }
    return Run(inventory.get(), args);
}

}  // namespace zz::pc::inventory
