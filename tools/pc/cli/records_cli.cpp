/*
 * Declares the `records` command with its three subcommands and carries out the one that was
 * parsed. AddRecordsCommand binds the options to fields of one RecordsArgs and keeps the
 * subcommand pointers in it, and RunRecordsCommand asks those pointers which branch to take. The
 * same object must therefore live through the parse and be handed on to the run. Each branch reads
 * records into one shared vector; text, CSV and measurements print and return there, while JSON
 * records and failed reads go on to the common end.
 */
#include "records_cli.h"

#include <stdio.h>

#include "inv_records.h"
#include "pc_program.h"
#include "records_measure.h"
#include "run_setup.h"

namespace zz::pc::inventory {

CLI::App* AddRecordsCommand(CLI::App* pApp, RecordsArgs* pArgs) {
    RecordsArgs& a = *pArgs;
    CLI::App* records = pApp->add_subcommand("records", "The TV records: one for every TV run");
    AddDbOption(records, &a.db)->required();
    records->require_subcommand(1);

    a.pShow = records->add_subcommand("show", "Show records whole: of a TV, or the latest ones");
    CLI::Option_group* which = a.pShow->add_option_group("which", "The records to show");
    which->add_option("--mac", a.mac, "Of the TV given this MAC address");
    which->add_option("--key", a.key, "Of the TV given this key image id");
    which->add_option("--serial", a.serial, "Of the TV given this serial number");
    which->add_option("--last", a.last, "The latest N records")->check(CLI::PositiveNumber);
    // CLI11 insists on exactly one option of the group: `--mac X --last 5` is refused at the
    // parse, and so is `show` alone.
    which->require_option(1);
    a.pShow->add_flag("--json", a.json, "As JSON");

    a.pExport = records->add_subcommand("export", "Every record, for other programs");
    CLI::Option_group* form = a.pExport->add_option_group("form", "The form of the export");
    form->add_flag("--json", a.json, "As JSON");
    form->add_flag("--csv", a.csv, "As CSV, one row a record");
    // Exactly one form, so RunRecordsCommand can take an export without csv for JSON.
    form->require_option(1);
    a.pExport->add_option("--since", a.since, "Only records started since this UTC date or time");

    a.pMeasurements = records->add_subcommand(
        "measurements",
        "A measurement's values over the records: count, mean, spread, Cpk against its limits");
    a.pMeasurements->add_option("NAME", a.measurement, "The measurement's name, as the sequence writes it")
        ->required();
    a.pMeasurements->add_option("--since", a.since, "Only records started since this UTC date or time");
    a.pMeasurements->add_flag("--json", a.json, "As JSON, each value with its record");
    return records;
}

int RunRecordsCommand(const RecordsArgs& args) {
    // Tested before the database is opened, so a mistyped date is a usage error even when the
    // database is away.
    if (!args.since.empty() && !IsUtcTime(args.since))
        return UsageError("--since takes a UTC date or time: 2026-12-25 or 2026-12-25T10:00:00Z");
    std::string error;
    std::unique_ptr<Inventory> inventory = Inventory::Open(args.db, "records", &error);
    if (!inventory) {
        Complain(error);
        return ExitStatus(Outcome::kDatabaseUnavailable);
    }
    Records records(inventory.get());
    std::vector<TvRecord> found;
    bool ok = false;
    if (args.pShow->parsed()) {
        RecordQuery query;
        if (!args.mac.empty()) {
            query = {RecordQuery::kMac, args.mac, 0};
        } else if (!args.key.empty()) {
            query = {RecordQuery::kKey, args.key, 0};
        } else if (!args.serial.empty()) {
            query = {RecordQuery::kSerial, args.serial, 0};
        } else {
            query = {RecordQuery::kLast, "", args.last};
        }
        ok = records.Show(query, &found, &error);
        // With --json a successful show leaves this branch and is printed at the common end.
        if (ok && !args.json) {
            if (found.empty()) printf("no record\n");
            // The break goes before each record but the first, so three records get two separators
            // and none trails.
            for (size_t i = 0; i < found.size(); ++i)
                printf("%s%s", i ? "\n" : "", RecordText(found[i]).c_str());
            return ExitStatus(Outcome::kOk);
        }
    } else if (args.pMeasurements->parsed()) {
        ok = records.Since(args.since, &found, &error);
        if (ok) {
            const MeasurementSummary summary = SummarizeMeasurement(found, args.measurement);
            fputs((args.json ? MeasurementSummaryJson(summary) : MeasurementSummaryText(summary)).c_str(),
                  stdout);
            return ExitStatus(Outcome::kOk);
        }
    } else {
        // Only export is left here, since the parse demands one of the three subcommands.
        ok = records.Since(args.since, &found, &error);
        if (ok && args.csv) {
            fputs(RecordsCsv(found).c_str(), stdout);
            return ExitStatus(Outcome::kOk);
        }
    }
    if (!ok) {
        Complain(error);
        // A database that broke off under the read is unavailable, not a refusal.
        return ExitStatus(inventory->Database().Unavailable() ? Outcome::kDatabaseUnavailable
                                                              : Outcome::kFailed);
    }
    // Reached by `show --json` and `export --json`. An empty result is still written as JSON, not
    // as "no record", so a program reading it needs no special case.
    fputs(RecordsJson(found).c_str(), stdout);
    return ExitStatus(Outcome::kOk);
}

}  // namespace zz::pc::inventory
