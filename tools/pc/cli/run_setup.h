// The set-up every run of a sequence shares, for run (one TV or a station),
// serve and check: the options of a run, each declared once, and the steps
// before the first byte is sent (the files, the sequence and its check,
// the inventory, the TV records, the lines).
#ifndef ZUZUZIZEZAZ_PC_RUN_SETUP_H
#define ZUZUZIZEZAZ_PC_RUN_SETUP_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "pc_provision.h"
#include "pc_report_context.h"
#include "pc_script.h"
#include "pc_session.h"
#include "pc_station.h"

namespace zz::pc {

// What a run takes besides its sequence and its TVs.
struct RunOptions {
    ProvisionSetup provision;  // --db, --vault-key, --station-name, --operator, --reprovision
    bool keepGoing = false;    // --keep-going
    std::string logDir;        // --log-dir
};

// The options of the inventory's database, one declaration each for every
// subcommand that takes them.
CLI::Option* AddDbOption(CLI::App* pCommand, std::string* pDb);
CLI::Option* AddVaultKeyOption(CLI::App* pCommand, std::string* pVaultKey);
CLI::Option* AddOperatorOption(CLI::App* pCommand, std::string* pOperator);
CLI::Option* AddStationNameOption(CLI::App* pCommand, std::string* pStation);

// The option that gives a run what an inventory step takes: "--db" for
// the inventory, "--vault-key" for the key its images are sealed under.
const char* OptionGiving(RunNeed need);
// Says in each problem of a run's lack which option gives it ("give --db").
void SayGivingOptions(std::vector<ScriptProblem>* pProblems);

// What a sequence's inventory steps depend on (--db, --vault-key), as check
// takes it.
void AddInventoryReferences(CLI::App* pCommand, ProvisionSetup* pSetup);
// Every option of a run: the inventory's, --station-name, --operator,
// --reprovision, --keep-going and --log-dir.
void AddRunOptions(CLI::App* pCommand, RunOptions* pOptions);

// What the program's own options say about every line.
struct LineArgs {
    Timing timing;
    ConsoleMode console = ConsoleMode::kAuto;
    bool quiet = false, verbose = false, verify = true;
    unsigned baud = kDefaultBaud;
};

// From the program's options: seconds to wait for an answer and an
// acknowledge, the baud rate, the --console mode's name, -q, -v, --no-verify
// and the HEX lines a key transfer sends at once (--hex-block).
LineArgs LineArgsOf(double timeout, double ackTimeout, unsigned baud, const std::string& console, bool quiet,
                    bool verbose, bool noVerify, size_t hexBlock);

// Says what went wrong on standard error, escaped (it names what was given).

// Reads a file named on the command line; false, said why, when it cannot
// be read.
bool ReadNamedFile(const std::string& path, std::string* pContent);

// What the reports of a run name: the station (`station`, or this host
// when empty), the tool's version and the sequence (its full path when it
// resolves) with its SHA-256 (left empty, with the reason on standard
// error, when the file cannot be read).
ReportContext ReportContextOf(const std::string& script, const std::string& station);

// Reads a sequence and checks it whole against the run's inventory
// (`setup`), before any port is opened: every problem is printed,
// "SEQ:LINE: reason", the sequence named as given, and a refused sequence
// still gets its JUnit report (`junit`, if not empty; `lines` the TVs'
// lines as given). kOk, or why not: input missing when every problem is a
// file that cannot be read, usage otherwise.
Outcome LoadSequence(const std::string& script, const ProvisionSetup& setup, const std::string& junit,
                     const std::string& lines, std::vector<Step>* pSteps);

// Opens the inventory (with --db) before anything is sent and lists the
// reservations of an earlier run it marked in doubt (`announce`: after a
// line naming the station and the run); kOk, or why not. Without --db,
// kOk and nothing opened.
Outcome OpenRunProvisioning(const ProvisionSetup& setup, bool announce, Provisioning* pProvisioning);

// The makers of each TV's provisioner from an opened inventory; empty
// without one.
std::function<std::unique_ptr<Provisioner>(const StationTv&)> ProvisionerMaker(Provisioning* pProvisioning);

// Stores the TV record of every TV's run (the `tv`th of `tvs`) in the
// inventory, on the station's connection; true when the TV had no record
// before. Empty without an opened inventory. A station (`pSpoolIn` given:
// its --log-dir, empty for its state folder) keeps the records the
// database does not take in a spool of its own and stores them as soon as
// it can: now (those an earlier run kept) and before each record.
using RecordHook = std::function<bool(size_t tv, RunReport* pRun)>;
RecordHook RecordRuns(const std::string& script, const ProvisionSetup& setup, Provisioning* pProvisioning,
                      const std::vector<StationTv>& tvs, const std::string* pSpoolIn = nullptr);

// Opens each TV's port at `baud`; a malformed port is a usage error.
LineOpener LineOpenerAt(unsigned baud);

// Rows and columns of standard output when it is a terminal.
bool TerminalSize(size_t* pRows, size_t* pColumns);

}  // namespace zz::pc

#endif
