// Output for scripts: a TV's run as one JSON record (its steps, outcomes,
// answers, identities and times), a single command's result as one JSON
// object, and the session's events as JSON Lines. Every text is as the
// transcript shows it: an identity of key image bytes as its tag and
// digest, never the bytes.
#pragma once

#include <stdio.h>

#include <mutex>
#include <string>

#include "pc_script.h"
#include "pc_station.h"

namespace zz::pc {

// Where --json and --events write. With --json, or --events -, standard
// output is the JSON's alone: what the client prints for people goes to
// standard error instead.
class JsonOutput {
public:
    ~JsonOutput();
    // Opens the outputs: `json` for --json, `events` for --events (empty:
    // none, "-": standard output). False with the reason when the events'
    // file cannot be written.
    bool Open(bool json, const std::string& events, std::string* pError);
    bool Json() const { return m_pJson != nullptr; }
    // One line of JSON Lines for every event; `tv` names the TV of a station.
    void Event(const zz::pc::Event& event, const std::string& tv = "");
    // A TV's run, one line (with --json).
    void Record(const RunReport& run, const StationTv& tv);
    // A single command's result, one line (with --json).
    void Command(const std::string& command, const std::string& port, const Result& result);

private:
    void Write(FILE* pOut, const std::string& line);
    std::mutex m_mutex;  // the TVs of a station write from their threads
    FILE* m_pJson = nullptr;
    FILE* m_pEvents = nullptr;
    bool m_ownsEvents = false;
};

// The JSON texts themselves.
std::string EventJson(const zz::pc::Event& event, const std::string& tv);
std::string RecordJson(const RunReport& run, const StationTv& tv);
std::string CommandJson(const std::string& command, const std::string& port, const Result& result);

// A station's listener that also writes every TV's events to `pOutput`.
class JsonEventListener : public StationListener {
public:
    JsonEventListener(StationListener* pInner, JsonOutput* pOutput, const std::vector<StationTv>& tvs)
        : m_pInner(pInner), m_pOutput(pOutput), m_tvs(tvs) {}
    void OnEvent(size_t tv, const zz::pc::Event& event) override;
    void OnStep(size_t tv, const StepReport& step) override { m_pInner->OnStep(tv, step); }
    void OnDone(size_t tv, const RunReport& run) override { m_pInner->OnDone(tv, run); }
    void OnTick() override { m_pInner->OnTick(); }

private:
    StationListener* m_pInner;
    JsonOutput* m_pOutput;
    const std::vector<StationTv>& m_tvs;
};

}  // namespace zz::pc
