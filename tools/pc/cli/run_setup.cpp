/*
 * Turns the parsed options of a run into what the run works with: line settings, a checked
 * sequence, an opened inventory, and the functions that make provisioners, store records and open
 * ports. LoadSequence needs to know only whether a database and a vault key were named, so it can
 * run before anything is opened. OpenRunProvisioning then fills the Provisioning that
 * ProvisionerMaker and RecordRuns look into when called, so it has to come before both. The
 * functions those two return keep plain pointers into it, and the Provisioning must outlive them.
 */
#include "run_setup.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "inv_records.h"
#include "pc_commands.h"
#include "pc_junit.h"
#include "pc_program.h"
#include "record_spool.h"

namespace zz::pc {

namespace {

// Named once, so that the option declared and the option a problem's text advises cannot drift
// apart.
constexpr char kDbOption[] = "--db";
constexpr char kVaultKeyOption[] = "--vault-key";

}  // namespace

// A need without an option gives an empty string, not null, so the result can be appended to a
// std::string as it is.
const char* OptionGiving(RunNeed need) {
    switch (need) {
        case RunNeed::kNone:
            break;
        case RunNeed::kInventory:
            return kDbOption;
        case RunNeed::kVaultKey:
            return kVaultKeyOption;
    }
    return "";
}

// A problem "X" that needs the inventory becomes "X: give --db". Its need is then reset to kNone,
// so a second call does not append the advice twice.
void SayGivingOptions(std::vector<ScriptProblem>* pProblems) {
    for (ScriptProblem& problem : *pProblems) {
        if (problem.need == RunNeed::kNone) continue;
        problem.text += std::string(": give ") + OptionGiving(problem.need);
        problem.need = RunNeed::kNone;
    }
}

// CLI11 keeps a reference to the string and writes it during the parse, so *pDb must outlive that.
// The option is returned for the caller to tighten, as `records` does with required().
CLI::Option* AddDbOption(CLI::App* pCommand, std::string* pDb) {
    return pCommand->add_option(
        kDbOption, *pDb,
        "The inventory database: FILE, sqlite:FILE or postgresql://...; write-key KIND @inventory, set-mac "
        "@inventory and factory 55 01 @serial take identities from it, and each TV's run is recorded there");
}

CLI::Option* AddVaultKeyOption(CLI::App* pCommand, std::string* pVaultKey) {
    return pCommand->add_option(kVaultKeyOption, *pVaultKey,
                                "File of the 32-byte vault key the inventory's key images are sealed under");
}

CLI::Option* AddOperatorOption(CLI::App* pCommand, std::string* pOperator) {
    return pCommand->add_option(
        "--operator", *pOperator,
        "Who the inventory's audit log and the TV records name (default: the OS user)");
}

CLI::Option* AddStationNameOption(CLI::App* pCommand, std::string* pStation) {
    return pCommand->add_option(
        "--station-name", *pStation,
        "The station the inventory's reservations and the TV records name (default: the host name)");
}

void AddInventoryReferences(CLI::App* pCommand, ProvisionSetup* pSetup) {
    AddDbOption(pCommand, &pSetup->db);
    AddVaultKeyOption(pCommand, &pSetup->vaultKey);
}

void AddRunOptions(CLI::App* pCommand, RunOptions* pOptions) {
    AddInventoryReferences(pCommand, &pOptions->provision);
    AddStationNameOption(pCommand, &pOptions->provision.station);
    AddOperatorOption(pCommand, &pOptions->provision.operatorName);
    pCommand->add_flag(
        "--reprovision", pOptions->provision.reprovision,
        "Give a TV that holds a consumed key image of the inventory a fresh one (the old one is recorded "
        "as replaced)");
    pCommand->add_flag("--keep-going", pOptions->keepGoing, "Run the remaining steps after a failed one");
    pCommand->add_option("--log-dir", pOptions->logDir,
                         "Write each TV's log (serve: each fixture's, of the shift) to "
                         "DIR/NAME-YYYYmmddTHHMMSSZ.log, opened by a header, never overwriting one (with "
                         "--verbose, its console output too)");
}

LineArgs LineArgsOf(double timeout, double ackTimeout, unsigned baud, const std::string& console, bool quiet,
                    bool verbose, bool noVerify, size_t hexBlock) {
    LineArgs line;
    line.timing = TimingOf(timeout, ackTimeout, baud, hexBlock);
    line.baud = baud;
    ParseConsoleMode(console, &line.console);
    line.quiet = quiet;
    line.verbose = verbose;
    line.verify = !noVerify;
    return line;
}

bool ReadNamedFile(const std::string& path, std::string* pContent) {
    std::string error;
    if (ReadInputFile(path, pContent, &error)) return true;
    Complain(error);
    return false;
}

// Nothing here fails the caller: a path that does not resolve stays as given, and a file that
// cannot be hashed costs a complaint and the hash.
ReportContext ReportContextOf(const std::string& script, const std::string& station) {
    namespace inv = inventory;
    ReportContext context{station.empty() ? inv::HostName() : station, inv::ToolVersion(), script, ""};
    char resolved[PATH_MAX];
    if (realpath(script.c_str(), resolved) != nullptr) context.sequencePath = resolved;
    std::string error;
    if (!inv::FileSha256(script, &context.sequenceSha256, &error)) Complain(error);
    return context;
}

Outcome LoadSequence(const std::string& script, const ProvisionSetup& setup, const std::string& junit,
                     const std::string& lines, std::vector<Step>* pSteps) {
    std::string content;
    // An unreadable sequence ends here, before there are steps or problems to put in a JUnit
    // report.
    if (!ReadNamedFile(script, &content)) return Outcome::kInputMissing;
    ScriptCheck check;
    check.baseDir = DirectoryOf(script);
    // Only whether the options were given counts: a sequence can be checked while its database is
    // out of reach.
    check.haveInventory = !setup.db.empty();
    check.haveVault = !setup.vaultKey.empty();
    std::vector<ScriptProblem> problems = CheckScript(content, check, pSteps);
    // Done before the printing and the report, so that both carry the advice on which option to
    // give.
    SayGivingOptions(&problems);
    for (const ScriptProblem& problem : problems)
        fprintf(stderr, "%s\n", ProblemLine(script, problem).c_str());
    // A report that cannot be written is complained of but leaves the outcome alone: the
    // sequence's own problems decide it.
    if (!problems.empty() && !junit.empty()) {
        std::string error;
        RunReport refused = RefusedReport(*pSteps, problems, BaseName(script));
        if (!WriteJUnit(refused, lines, ReportContextOf(script, setup.station), junit, &error))
            Complain(error);
    }
    return ProblemsOutcome(problems);
}

Outcome OpenRunProvisioning(const ProvisionSetup& setup, bool announce, Provisioning* pProvisioning) {
    if (setup.db.empty()) return Outcome::kOk;
    std::string error;
    Outcome outcome = Outcome::kOk;
    if (!OpenProvisioning(setup, pProvisioning, &error, &outcome)) {
        Complain(error);
        return outcome;
    }
    if (announce) {
        const ProvisionOptions& options = pProvisioning->context->Options();
        printf("inventory: station %s, run %s: %zu reservations of an earlier run marked in doubt\n",
               Printable(options.station).c_str(), options.runId.c_str(), pProvisioning->stale.size());
    }
    // Listed even without `announce`, which governs only the heading line above.
    for (const std::string& id : pProvisioning->stale)
        printf("inventory: in doubt %s: its run ended without a verdict\n", id.c_str());
    // Standard output to a pipe or file is buffered in blocks; without the flush these lines could
    // appear long after the run has begun.
    fflush(stdout);
    return Outcome::kOk;
}

std::function<std::unique_ptr<Provisioner>(const StationTv&)> ProvisionerMaker(Provisioning* pProvisioning) {
    // A null pointer makes an empty std::function, which the caller can test for.
    if (!pProvisioning->context) return nullptr;
    return [pProvisioning](const StationTv& tv) { return pProvisioning->context->ForTv(tv); };
}

RecordHook RecordRuns(const std::string& script, const ProvisionSetup& setup, Provisioning* pProvisioning,
                      const std::vector<StationTv>& tvs, const std::string* pSpoolIn) {
    if (setup.db.empty() || !pProvisioning->context) return nullptr;
    namespace inv = inventory;
    // The sequence is hashed once, at set-up: every record stored through the hook carries this
    // hash, even if the file is edited meanwhile.
    const ReportContext report = ReportContextOf(script, setup.station);
    inv::RecordContext context{report.station, setup.operatorName, script, report.sequenceSha256};
    if (context.operatorName.empty()) context.operatorName = inv::OsUser();
    ProvisionContext* pContext = pProvisioning->context.get();
    std::shared_ptr<inv::RecordSpool> spool;
    std::string dir, error;
    // Without pSpoolIn the directory stays empty and no spool is made; the hook then hands
    // StoreRunRecord a null spool.
    if (pSpoolIn != nullptr && !inv::SpoolDirectory(*pSpoolIn, &dir, &error))
        Complain(Printable(error, true));
    if (!dir.empty()) {
        // Shared, because std::function must be copyable and a unique_ptr capture is not; copies
        // of the hook use the one spool.
        spool = std::make_shared<inv::RecordSpool>(inv::SpoolPath(dir, context.station));
        // What an earlier run of this station kept, before this run's records.
        pContext->WithInventory([&](inv::Inventory& inventory) {
            if (!inv::StoreSpooled(&inventory, spool.get(), &error))
                Complain("records: those kept in " + spool->Path() + " wait for the database: " + error);
        });
    }
    // The record context and the TVs are captured by value, so the caller's vector may go away;
    // pContext is only a pointer.
    return [pContext, context, tvs, spool](size_t tv, RunReport* pRun) {
        std::string previous;
        pContext->WithInventory([&](inv::Inventory& inventory) {
            // at() throws on an index outside `tvs` instead of storing a record under a wrong
            // name.
            inv::StoreRunRecord(&inventory, context, tvs.at(tv).name, tvs.at(tv).port, pRun, &previous,
                                spool.get());
        });
        // `previous` starts empty for each run, so it says something only when StoreRunRecord
        // filled it: the TV then had a record already.
        return previous.empty();
    };
}

LineOpener LineOpenerAt(unsigned baud) {
    return [baud](const StationTv& tv, std::string* pError, Outcome* pOutcome) {
        int error = 0;
        std::unique_ptr<Transport> line = OpenTransport(tv.port, baud, pError, &error);
        // EINVAL stands for a malformed port, which is the user's mistake; any other error means
        // the port is unavailable. On success *pOutcome is left as it was.
        if (!line) *pOutcome = error == EINVAL ? Outcome::kUsage : Outcome::kPortUnavailable;
        return line;
    };
}

bool TerminalSize(size_t* pRows, size_t* pColumns) {
    struct winsize size;
    // A terminal that does not know its size reports 0 rows and counts as none. On false neither
    // output is written.
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return false;
    *pRows = size.ws_row;
    *pColumns = size.ws_col;
    return true;
}

}  // namespace zz::pc
