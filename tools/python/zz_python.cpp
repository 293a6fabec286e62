// The Python module zuzuzizezaz._zuzuzizezaz: the PC side's session code
// (framing, checksums, answer blocks, Intel HEX) driven from Python, over a
// port the client opens itself or over a byte stream given from Python.
//
// The session runs with the interpreter lock released; a transport, a
// progress, console or event callback written in Python takes the lock back
// for its call. An exception raised by such a callback ends the command
// (the line is reported down to the session) and is raised again from the
// command. A callback runs while its session holds the command: calling the
// same session from inside it raises RuntimeError instead of waiting for
// itself.
#include <errno.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pc_console.h"
#include "pc_hex.h"
#include "pc_locks.h"
#include "pc_measure.h"
#include "pc_protocol.h"
#include "pc_session.h"
#include "pc_transport.h"
#include "zz_version.h"

namespace py = pybind11;

namespace zz::python {

namespace {

using pc::Outcome;

// The longest the session waits without looking at the interpreter's
// signals (Ctrl-C ends a wait within this time).
constexpr uint64_t kSignalCheckUs = 100000;

// A Python exception kept until the command that met it has returned.
class PendingError {
public:
    void Keep(py::error_already_set& error) {
        if (!m_error) m_error.emplace(std::move(error));
    }
    // Keeps an exception of `type` with `message`; needs the interpreter lock.
    void Keep(PyObject* type, const std::string& message) {
        PyErr_SetString(type, message.c_str());
        py::error_already_set error;
        Keep(error);
    }
    bool Held() const { return m_error.has_value(); }
    // The kept exception, taken out (moving it needs no interpreter lock;
    // raising or dropping it does).
    std::optional<py::error_already_set> Take() {
        std::optional<py::error_already_set> taken = std::move(m_error);
        m_error.reset();
        return taken;
    }

private:
    std::optional<py::error_already_set> m_error;
};

// The bytes of a bytes-like object (bytes, bytearray, memoryview, ...).
std::string BytesOf(const py::handle& object) {
    PyObject* pBytes = PyBytes_FromObject(object.ptr());
    if (pBytes == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(pBytes).cast<std::string>();
}

// A byte stream given from Python: an object with write(bytes) and
// read(size, timeout) (timeout in seconds; empty bytes, None or
// TimeoutError when nothing came), and optionally now() (seconds of its
// own monotonic clock). A read may return more than `size` bytes: the rest
// is kept for the next read.
class PythonTransport : public pc::Transport {
public:
    PythonTransport(py::object stream, PendingError* pPending)
        : m_stream(std::move(stream)), m_pPending(pPending) {
        m_write = m_stream.attr("write");
        m_read = m_stream.attr("read");
        if (py::hasattr(m_stream, "now")) m_now = m_stream.attr("now");
        m_nowSet = static_cast<bool>(m_now);
        m_description = py::str(py::repr(m_stream));
    }
    ~PythonTransport() override {
        py::gil_scoped_acquire gil;
        m_write = py::object();
        m_read = py::object();
        m_now = py::object();
        m_stream = py::object();
    }

    bool Write(const uint8_t* pBytes, size_t n) override {
        py::gil_scoped_acquire gil;
        if (m_pPending->Held()) return false;
        size_t done = 0;
        try {
            int idle = 0;
            while (done < n) {
                py::object written =
                    m_write(py::bytes(reinterpret_cast<const char*>(pBytes) + done, n - done));
                if (!py::isinstance<py::int_>(written)) return true;  // None: all of it taken
                long count = written.cast<long>();
                if (count < 0 || static_cast<size_t>(count) > n - done) return false;
                // A stream that keeps taking nothing is not carrying the line.
                idle = count == 0 ? idle + 1 : 0;
                if (idle > 100) return false;
                done += static_cast<size_t>(count);
            }
        } catch (py::error_already_set& error) {
            m_pPending->Keep(error);
            return false;
        } catch (const py::cast_error& error) {
            m_pPending->Keep(PyExc_TypeError, std::string("write() returned no count: ") + error.what());
            return false;
        }
        return true;
    }

    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        py::gil_scoped_acquire gil;
        if (m_pPending->Held()) return -1;
        if (m_rest.empty()) {
            try {
                py::object got = m_read(size, static_cast<double>(timeoutUs) / 1e6);
                if (!got.is_none()) m_rest = BytesOf(got);
            } catch (py::error_already_set& error) {
                if (error.matches(PyExc_TimeoutError)) return 0;
                m_pPending->Keep(error);
                return -1;
            } catch (const py::cast_error& error) {
                m_pPending->Keep(PyExc_TypeError, std::string("read() returned no bytes: ") + error.what());
                return -1;
            }
        }
        size_t n = m_rest.size() < size ? m_rest.size() : size;
        memcpy(pBuffer, m_rest.data(), n);
        m_rest.erase(0, n);
        return static_cast<long>(n);
    }

    uint64_t NowUs() override {
        if (!m_nowSet) return pc::MonotonicUs();
        py::gil_scoped_acquire gil;
        // On an error the session sees its time run out and ends the command.
        try {
            double seconds = m_now().cast<double>();
            return seconds <= 0 ? 0 : pc::MicrosecondsOf(seconds);
        } catch (py::error_already_set& error) {
            m_pPending->Keep(error);
        } catch (const py::cast_error& error) {
            m_pPending->Keep(PyExc_TypeError, std::string("now() returned no number: ") + error.what());
        }
        return UINT64_MAX / 2;
    }

    std::string Describe() const override { return m_description; }

private:
    py::object m_stream;
    py::object m_write;
    py::object m_read;
    py::object m_now;
    bool m_nowSet = false;
    std::string m_description;
    std::string m_rest;
    PendingError* m_pPending;
};

// Sits between the session and its line: keeps what the TV sent after the
// current command's request went out (its raw answer), and ends a wait on
// a port the client opened itself when the interpreter has a signal to
// deliver (Ctrl-C).
class RecordingTransport : public pc::Transport {
public:
    RecordingTransport(std::unique_ptr<pc::Transport> line, bool checkSignals, PendingError* pPending)
        : m_line(std::move(line)), m_checkSignals(checkSignals), m_pPending(pPending) {}

    // Starts a command: `sends` is false for one that only listens.
    void Begin(bool sends) {
        m_raw.clear();
        m_recording = !sends;
    }
    const std::string& raw() const { return m_raw; }

    bool Write(const uint8_t* pBytes, size_t n) override {
        // A callback that raised ends the command before anything more is
        // sent (callbacks run on the thread of the command, as this does).
        if (m_pPending->Held()) return false;
        m_recording = true;
        return m_line->Write(pBytes, n);
    }

    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        if (!m_checkSignals) return Record(pBuffer, m_line->Read(pBuffer, size, timeoutUs));
        uint64_t deadline = m_line->NowUs() + timeoutUs;
        for (;;) {
            if (SignalRaised()) return -1;
            uint64_t now = m_line->NowUs();
            uint64_t left = deadline > now ? deadline - now : 0;
            long n = m_line->Read(pBuffer, size, left < kSignalCheckUs ? left : kSignalCheckUs);
            if (n != 0 || left <= kSignalCheckUs) return Record(pBuffer, n);
        }
    }

    uint64_t NowUs() override { return m_line->NowUs(); }
    std::string Describe() const override { return m_line->Describe(); }

private:
    long Record(const uint8_t* pBuffer, long n) {
        if (m_recording && n > 0)
            m_raw.append(reinterpret_cast<const char*>(pBuffer), static_cast<size_t>(n));
        return n;
    }

    bool SignalRaised() {
        py::gil_scoped_acquire gil;
        if (m_pPending->Held()) return true;
        if (PyErr_CheckSignals() == 0) return false;
        py::error_already_set error;
        m_pPending->Keep(error);
        return true;
    }

    std::unique_ptr<pc::Transport> m_line;
    bool m_checkSignals;
    PendingError* m_pPending;
    bool m_recording = false;
    std::string m_raw;
};

// What a command gives back to Python.
struct PyResult {
    bool ok = false;
    int status = 0;    // the outcome, as zuzuzizezaz-pc exits
    std::string text;  // the decoded answer
    py::bytes raw;     // every byte the TV sent after the request
    std::string error;
    bool unverified = false;                    // a write or removal that was not read back
    bool restarted = false;                     // a start block came: the TV's command port started again
    std::vector<pc::Measurement> measurements;  // what measure() found
    std::string Repr() const {
        std::string repr = "<Result ok=" + std::string(ok ? "True" : "False") +
                           " text=" + py::repr(py::str(text)).cast<std::string>();
        if (unverified) repr += " unverified";
        if (restarted) repr += " restarted";
        if (!error.empty()) repr += " error=" + py::repr(py::str(error)).cast<std::string>();
        return repr + ">";
    }
};

// Raises an exception of `type` made by `type(arguments...)`, with the
// command's result attached as `result` when there is one.
template <typename... Arguments>
[[noreturn]] void Raise(const py::object& type, const PyResult* pResult, Arguments&&... arguments) {
    py::object exception = type(std::forward<Arguments>(arguments)...);
    if (pResult != nullptr) exception.attr("result") = py::cast(*pResult);
    // OSError(errno, ...) builds the subclass the number names
    // (FileNotFoundError, ConnectionRefusedError, ...): raise that one.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// OSError(errno, text, filename): Python picks the subclass by the number.
[[noreturn]] void RaiseOSError(int number, const std::string& text, const std::string& filename) {
    Raise(py::reinterpret_borrow<py::object>(PyExc_OSError), nullptr, number, text, filename);
}

// zuzuzizezaz.ProtocolError, alive as long as the process.
PyObject* g_pProtocolError = nullptr;

// A result's answer held to an expected text's values.
PyResult Measure(const PyResult& result, const std::string& expected) {
    pc::Expectation parsed;
    std::string error;
    if (!pc::NamesMeasurement(expected)) throw py::value_error("names no value: {NAME:hex in LO..HI}, ...");
    if (!pc::ParseExpectation(expected, &parsed, &error)) throw py::value_error(error);
    PyResult out = result;
    if (!result.ok) return out;  // a command that failed measured nothing
    switch (pc::Measure(parsed, result.text, &out.measurements, &error)) {
        case pc::MeasureVerdict::kPass:
            break;
        case pc::MeasureVerdict::kOutOfLimits:
            out.ok = false;
            out.status = static_cast<int>(pc::Outcome::kOutOfLimits);
            out.error = error;
            break;
        case pc::MeasureVerdict::kNotFound:
        case pc::MeasureVerdict::kMismatch:
            // The answer is not what the expected text says it is.
            out.ok = false;
            out.status = static_cast<int>(pc::Outcome::kProtocol);
            out.error = error;
            Raise(py::reinterpret_borrow<py::object>(g_pProtocolError), &out, py::str(error));
    }
    return out;
}

const pc::KeyKind& KindOf(const std::string& name, const char* pAction, bool (*pCan)(const pc::KeyKind&)) {
    const pc::KeyKind* pKind = pc::FindKeyKind(name);
    if (pKind == nullptr || !pCan(*pKind)) {
        std::string known;
        for (const std::string& kind : pc::KeyKindNames(pCan)) known += (known.empty() ? "" : ", ") + kind;
        throw py::value_error("no " + std::string(pAction) + " command for key kind \"" + name +
                              "\" (kinds: " + known + ")");
    }
    return *pKind;
}

bool Writable(const pc::KeyKind& kind) { return kind.writeCommand != nullptr; }
bool Deletable(const pc::KeyKind& kind) { return kind.deleteCommand != nullptr; }
bool Readable(const pc::KeyKind&) { return true; }

uint64_t Microseconds(double seconds, const char* pName) {
    if (!(seconds > 0) || seconds > 86400)
        throw py::value_error(std::string(pName) + " is more than 0 and at most 86400 seconds");
    return pc::MicrosecondsOf(seconds);
}

// One event of a conversation, as Python sees it.
struct PyEvent {
    std::string kind;  // "request", "console", "answer", ... (EventKindName)
    double time = 0;   // seconds of the line's clock
    py::object text;   // str
    int outcome = 0;
    bool restarted = false;  // the event reports that the TV restarted
    size_t done = 0;
    size_t total = 0;
    std::string Repr() const { return "<Event " + kind + " " + py::repr(text).cast<std::string>() + ">"; }
};

const char* EventKindName(pc::EventKind kind) {
    switch (kind) {
        case pc::EventKind::kRequest:
            return "request";
        case pc::EventKind::kConsole:
            return "console";
        case pc::EventKind::kAnswer:
            return "answer";
        case pc::EventKind::kVerified:
            return "verified";
        case pc::EventKind::kLate:
            return "late";
        case pc::EventKind::kKeyProgress:
            return "key_progress";
        case pc::EventKind::kReadBack:
            return "read_back";
        case pc::EventKind::kLineState:
            return "line_state";
        case pc::EventKind::kStep:
            return "step";
        case pc::EventKind::kVerdict:
            return "verdict";
        case pc::EventKind::kInventory:
            return "inventory";
        case pc::EventKind::kMeasured:
            return "measured";
    }
    return "event";
}

// Text that may hold any byte (the console's, a damaged answer's) as a
// Python str: bytes that are not UTF-8 show as \xNN escapes.
py::str TextOf(const std::string& bytes) {
    PyObject* pText =
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace");
    if (pText == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(pText);
}

class PySession {
public:
    PySession(py::object port, double timeout, double ackTimeout, unsigned baud, const std::string& console,
              bool verify, size_t hexBlock, py::object onConsole, py::object onEvent) {
        pc::ConsoleMode consoleMode = pc::ConsoleMode::kAuto;
        if (!pc::ParseConsoleMode(console, &consoleMode))
            throw py::value_error("console is \"raw\", \"crlf\" or \"auto\", not \"" + console + "\"");
        pc::Timing timing;
        timing.answerUs = Microseconds(timeout, "timeout");
        timing.ackUs = Microseconds(ackTimeout, "ack_timeout");
        if (!pc::IsSupportedBaud(baud))
            throw py::value_error("unsupported baud rate " + std::to_string(baud));
        timing.baud = baud;
        if (hexBlock < 1 || hexBlock > pc::kMaxHexChunkBytes)
            throw py::value_error("hex_block is 1 to 255 lines, not " + std::to_string(hexBlock));
        timing.hexBlock = hexBlock;

        std::unique_ptr<pc::Transport> line;
        bool ownPort = py::isinstance<py::str>(port);
        if (ownPort) {
            std::string error;
            int number = 0;
            std::string name = port.cast<std::string>();
            {
                py::gil_scoped_release unlocked;
                line = pc::OpenTransport(name, baud, &error, &number);
            }
            // A malformed port name is the caller's error (the client's usage).
            if (!line && number == EINVAL) throw py::value_error(error);
            if (!line) RaiseOSError(number != 0 ? number : EIO, error, name);
            m_port = name;
        } else {
            if (!py::hasattr(port, "write") || !py::hasattr(port, "read"))
                throw py::type_error(
                    "port is a port name or an object with write(bytes) and read(size, timeout)");
            auto pPython = std::make_unique<PythonTransport>(port, &m_pending);
            m_port = pPython->Describe();
            line = std::move(pPython);
        }
        m_line = std::make_unique<RecordingTransport>(std::move(line), ownPort, &m_pending);
        m_session = std::make_unique<pc::Session>(m_line.get(), timing);
        m_session->SetVerify(verify);
        m_verify = verify;
        m_hexBlock = timing.hexBlock;
        m_consoleFound = consoleMode;
        m_session->SetConsoleMode(
            consoleMode, [this](pc::ConsoleMode found, const std::string&) { m_consoleFound = found; });
        m_hasOnConsole = !onConsole.is_none();
        m_hasOnEvent = !onEvent.is_none();
        m_onConsole = std::move(onConsole);
        m_onEvent = std::move(onEvent);
        // The session's events are all it reports: the callbacks are their
        // renderings (every event; the console's bytes; a key write's lines).
        // Events come only while a command runs, on its thread.
        m_session->OnEvent([this](const pc::Event& event) REQUIRES(m_mutex) {
            if (m_hasOnEvent) Callback([&] { m_onEvent(py::cast(ToPython(event))); });
            if (event.kind == pc::EventKind::kConsole && m_hasOnConsole)
                Callback([&] { m_onConsole(py::bytes(event.text)); });
            if (event.kind == pc::EventKind::kKeyProgress && m_progress) m_progress(event.done, event.total);
        });
    }

    static PyEvent ToPython(const pc::Event& event) {
        PyEvent out;
        out.kind = EventKindName(event.kind);
        out.time = static_cast<double>(event.timeUs) / 1e6;
        out.outcome = static_cast<int>(event.outcome);
        out.restarted = event.reason == pc::Reason::kTvRestarted;
        out.done = event.done;
        out.total = event.total;
        out.text = TextOf(event.text);
        return out;
    }

    ~PySession() {
        py::gil_scoped_release unlocked;
        pc::Lock lock(m_mutex);
        m_session.reset();
        m_line.reset();
    }

    void Close() {
        RefuseFromCallback();
        std::unique_ptr<pc::Session> session;
        std::unique_ptr<RecordingTransport> line;
        {
            py::gil_scoped_release unlocked;
            pc::Lock lock(m_mutex);
            session = std::move(m_session);
            line = std::move(m_line);
        }
        session.reset();
        line.reset();
    }

    const std::string& port() const { return m_port; }
    bool verify() const { return m_verify; }
    // Kept apart from the session, which close() ends.
    size_t hexBlock() const { return m_hexBlock; }
    // What the console does to line ends: the mode given, or the one auto
    // mode recognised ("auto" until it has).
    std::string console() const { return pc::ConsoleModeName(m_consoleFound.load()); }

    // The fields are checked here for Python's own words; the session
    // checks them again.
    PyResult At(const std::string& command) {
        RefuseFromCallback();
        std::string error;
        switch (pc::CheckAtFields(command, &error)) {
            case pc::AtFields::kValid:
                break;
            case pc::AtFields::kNoSubtype:
                throw py::value_error("at() takes \"TYPE,SUBTYPE[,P...]\": a subtype is needed");
            case pc::AtFields::kMalformed:
                throw py::value_error(error);
        }
        return Run(true, [&](pc::Session& s) { return s.At(command); });
    }

    PyResult Factory(int cmd, int idx, const py::iterable& values) {
        auto byte = [](long value, const char* pWhat) {
            if (value < 0 || value > 0xFF) throw py::value_error(std::string(pWhat) + " is a byte, 0 to 255");
            return static_cast<uint8_t>(value);
        };
        uint8_t cmdByte = byte(cmd, "cmd");
        uint8_t idxByte = byte(idx, "idx");
        std::vector<uint8_t> bytes;
        for (py::handle value : values) bytes.push_back(byte(value.cast<long>(), "every value"));
        return Run(true, [&](pc::Session& s) { return s.Factory(cmdByte, idxByte, bytes); });
    }

    PyResult WriteKey(const std::string& kindName, py::object image, py::object progress, size_t lineBytes,
                      std::optional<bool> verify) {
        RefuseFromCallback();
        const pc::KeyKind& kind = KindOf(kindName, "write", Writable);
        std::string content;
        std::string file;
        bool text = py::isinstance<py::str>(image);
        if (text || py::isinstance<py::bytes>(image) || py::isinstance<py::bytearray>(image) ||
            py::isinstance<py::memoryview>(image)) {
            content = text ? image.cast<std::string>() : BytesOf(image);
        } else if (py::isinstance(image, py::module_::import("os").attr("PathLike"))) {
            // A key file, read before anything is sent: one that cannot be
            // read raises the OSError open() gives (FileNotFoundError, ...).
            py::object path = py::module_::import("pathlib").attr("Path")(image);
            file = py::str(path).cast<std::string>();
            content = BytesOf(path.attr("read_bytes")());
        } else {
            throw py::type_error(
                "image is bytes (a binary image or Intel HEX text), str (Intel HEX text) or a path "
                "(a key file)");
        }
        pc::HexImage hex;
        std::string error;
        bool ok = text || pc::LooksLikeHexText(content)
                      ? pc::ImageFromHexText(content, &hex, &error)
                      : pc::ImageFromBinary(std::vector<uint8_t>(content.begin(), content.end()), lineBytes,
                                            &hex, &error);
        if (!ok) throw py::value_error(file.empty() ? error : file + ": " + error);
        return Run(
            true, [&](pc::Session& s) { return s.WriteKey(kind, hex); },
            progress.is_none() ? std::function<void(size_t, size_t)>() : ProgressCall(progress.ptr()),
            verify);
    }

    PyResult Read(const std::string& kindName) {
        const pc::KeyKind& kind = KindOf(kindName, "read", Readable);
        return Run(true, [&](pc::Session& s) { return s.Read(kind); });
    }
    PyResult Delete(const std::string& kindName, std::optional<bool> verify) {
        const pc::KeyKind& kind = KindOf(kindName, "delete", Deletable);
        return Run(
            true, [&](pc::Session& s) { return s.Delete(kind); }, {}, verify);
    }
    PyResult SetMac(const std::string& mac) {
        return Run(true, [&](pc::Session& s) { return s.SetMac(mac); });
    }
    PyResult LogLevel(int level) {
        return Run(true, [&](pc::Session& s) { return s.LogLevel(level); });
    }
    PyResult LogTarget(const std::string& target) {
        return Run(true, [&](pc::Session& s) { return s.LogTarget(target); });
    }
    PyResult CheckLine() {
        return Run(true, [](pc::Session& s) { return s.CheckLine(); });
    }
    PyResult WaitStart() {
        return Run(false, [](pc::Session& s) { return s.WaitStart(); });
    }
    PyResult Stop() {
        return Run(true, [](pc::Session& s) { return s.Stop(); });
    }

private:
    // Calls progress(done, total) with the interpreter lock; the caller's
    // reference keeps the callable alive for the command.
    std::function<void(size_t, size_t)> ProgressCall(PyObject* pProgress) {
        return [this, pProgress](size_t done, size_t total) REQUIRES(m_mutex) {
            Callback([&] {
                py::handle callback(pProgress);
                callback(done, total);
            });
        };
    }

    // Runs a callback into Python with the interpreter lock; what it raises
    // is kept to end the command. After a first exception no more runs.
    template <typename Call>
    void Callback(const Call& call) REQUIRES(m_mutex) {
        py::gil_scoped_acquire gil;
        if (m_pending.Held()) return;
        try {
            call();
        } catch (py::error_already_set& raised) {
            m_pending.Keep(raised);
        }
    }

    // A call from inside one of this session's callbacks (they run on the
    // thread that holds the command) would wait for itself: refused.
    void RefuseFromCallback() const {
        if (m_commandThread.load() == std::this_thread::get_id())
            throw std::runtime_error(
                "a session's own callback (progress, console, event, or its stream's read or write) cannot "
                "call the session: it is in the middle of a command");
    }

    // Runs one command with the interpreter lock released and turns its
    // outcome into a result or an exception.
    // While a command runs (the session's lock held): its thread is known
    // to the callback guard, and the read-back switch is the command's own.
    class CommandScope {
    public:
        CommandScope(PySession* pOwner, std::optional<bool> verify) REQUIRES(pOwner->m_mutex)
            : m_pOwner(pOwner), m_verifyBefore(pOwner->m_session->verify()) {
            m_pOwner->m_commandThread = std::this_thread::get_id();
            if (verify) m_pOwner->m_session->SetVerify(*verify);
        }
        ~CommandScope() {
            m_pOwner->m_progress = nullptr;
            m_pOwner->m_session->SetVerify(m_verifyBefore);
            m_pOwner->m_commandThread = std::thread::id();
        }
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        PySession* m_pOwner;
        bool m_verifyBefore;
    };

    // `verify` overrides the session's read-back switch for this command.
    PyResult Run(bool sends, const std::function<pc::Result(pc::Session&)>& command,
                 std::function<void(size_t, size_t)> progress = {}, std::optional<bool> verify = {}) {
        RefuseFromCallback();
        pc::Result result;
        std::string raw;
        bool closed = false;
        // A callback's exception, taken out while the command still holds
        // the session: the next command (another thread's, waiting for the
        // session) starts with none kept, and this one raises its own.
        std::optional<py::error_already_set> raised;
        {
            py::gil_scoped_release unlocked;
            pc::Lock lock(m_mutex);
            closed = !m_session;
            if (!closed) {
                CommandScope scope(this, verify);
                m_line->Begin(sends);
                // A callback's exception cut the last command off where it
                // stood (in a key transfer, say) with nothing sent after it:
                // the TV is brought to an empty buffer before this one.
                if (m_recheck) result = m_session->CheckLine();
                if (result.outcome == Outcome::kOk) {
                    m_progress = std::move(progress);
                    result = command(*m_session);
                }
                m_recheck = m_pending.Held();
                raised = m_pending.Take();
                raw = m_line->raw();
            }
        }
        if (closed) throw py::value_error("the session is closed");
        if (raised) throw std::move(*raised);

        PyResult out;
        out.ok = result.outcome == Outcome::kOk;
        out.status = static_cast<int>(result.outcome);
        out.text = result.answer;
        out.raw = py::bytes(raw);
        out.error = result.error;
        out.unverified = result.unverified;
        out.restarted = result.reason == pc::Reason::kTvRestarted;
        switch (result.outcome) {
            case Outcome::kOk:
            case Outcome::kFailed:
            case Outcome::kOutOfLimits:  // a measurement's verdict, never a command's
                return out;
            case Outcome::kUsage:
                throw py::value_error(result.error);
            case Outcome::kProtocol:
                RaiseWith(g_pProtocolError, out);
            case Outcome::kTimeout:
                RaiseWith(PyExc_TimeoutError, out);
            case Outcome::kLineLost:
            case Outcome::kDatabaseUnavailable:
                RaiseWith(PyExc_ConnectionError, out);
            case Outcome::kInputMissing:
            case Outcome::kPortUnavailable:
                // The session opens no port and reads no file of its own:
                // these come with no system error number to name.
                RaiseWith(PyExc_OSError, out);
            case Outcome::kStopped:
                // A session here has no stop request: a run's signal only.
                RaiseWith(PyExc_InterruptedError, out);
        }
        return out;
    }

    // Raises `pType(result.error)` carrying the result.
    [[noreturn]] static void RaiseWith(PyObject* pType, const PyResult& result) {
        Raise(py::reinterpret_borrow<py::object>(pType), &result, py::str(result.error));
    }

    // Who reads and writes what. Python calls a session from any of its
    // threads, each holding the interpreter lock (the GIL) until a command
    // lets go of it; a command runs on its caller's thread holding
    // m_mutex, one at a time, and its callbacks (transport, progress,
    // console, event) run on that thread, still holding m_mutex, taking
    // the GIL back for their Python calls.
    //  - m_mutex's: the session and its line (a command, close() and the
    //    destructor; null once closed), the kept exception m_pending (set by
    //    a callback or a Python stream, taken out before the command lets go
    //    of m_mutex, so no later command inherits it), m_recheck and
    //    m_progress. The transports reach m_pending through a pointer the
    //    analysis does not follow; they run only inside a command.
    //  - Set by the constructor, before Python can share the session, and
    //    read-only after: m_port, m_verify, m_hexBlock, the callbacks and
    //    their flags (called, and dropped by the destructor, with the GIL).
    //  - Atomic, read by any thread without m_mutex: m_consoleFound (written
    //    by the session's auto mode during a command, read by `console`) and
    //    m_commandThread (the command's own thread, which the callback guard
    //    compares with its caller's).
    // clang's thread-safety analysis checks the first group (pc_locks.h).
    pc::Mutex m_mutex;
    PendingError m_pending GUARDED_BY(m_mutex);
    std::unique_ptr<RecordingTransport> m_line GUARDED_BY(m_mutex);
    std::unique_ptr<pc::Session> m_session GUARDED_BY(m_mutex);
    std::string m_port;
    bool m_verify = true;                        // the session's read-back switch, as created
    size_t m_hexBlock = 0;                       // HEX lines a key write sends at once, as created
    bool m_recheck GUARDED_BY(m_mutex) = false;  // the last command was ended by a callback's exception
    std::atomic<pc::ConsoleMode> m_consoleFound{pc::ConsoleMode::kAuto};
    std::atomic<std::thread::id> m_commandThread{};
    py::object m_onConsole;
    py::object m_onEvent;
    bool m_hasOnConsole = false, m_hasOnEvent = false;
    // The key write's progress callback, while that write runs.
    std::function<void(size_t, size_t)> m_progress GUARDED_BY(m_mutex);
};

}  // namespace

}  // namespace zz::python

PYBIND11_MODULE(_zuzuzizezaz, m) {
    using zz::python::PyResult;
    using zz::python::PySession;
    namespace pc = zz::pc;
    m.doc() = "The TV's serial command port from Python: the PC side's session code";
    m.attr("__version__") = ZZ_VERSION_TEXT;

    py::object exceptionBase = py::reinterpret_borrow<py::object>(PyExc_Exception);
    zz::python::g_pProtocolError = PyErr_NewExceptionWithDoc(
        "zuzuzizezaz.ProtocolError", "An answer broke the protocol or its check byte or checksum.",
        exceptionBase.ptr(), nullptr);
    if (zz::python::g_pProtocolError == nullptr) throw py::error_already_set();
    m.attr("ProtocolError") = py::reinterpret_borrow<py::object>(zz::python::g_pProtocolError);

    py::class_<PyResult>(m, "Result", "What the TV answered to one command")
        .def_readonly("ok", &PyResult::ok, "True when the TV carried the command out")
        .def_readonly(
            "status", &PyResult::status,
            "The outcome as the client's exit status: 0 carried out, 1 the TV answered failure, "
            "2 protocol error, 3 timeout, 4 line lost, 5 a measured value outside its limits (measure)")
        .def_readonly("text", &PyResult::text, "The decoded answer, one line per answer")
        .def_readonly("raw", &PyResult::raw, "Every byte the TV sent after the request")
        .def_readonly("error", &PyResult::error, "Why the command did not succeed")
        .def_readonly("unverified", &PyResult::unverified,
                      "True for a key write or removal whose read-back was skipped (verify=False)")
        .def_readonly("restarted", &PyResult::restarted,
                      "True when the TV restarted during the command (its start block came): the "
                      "command failed with status 2 and its answer belongs to no TV")
        .def_readonly("measurements", &PyResult::measurements,
                      "The values measure() found in the answer, each a Measurement, in the order written")
        .def("measure", &zz::python::Measure, py::arg("expected"),
             "Measures the values EXPECTED names in the answer, as a sequence step's expected text does "
             "(\"RDRV : {red_drive:hex in 70..8F}\"): a new Result with `measurements`, not ok with status "
             "5 when a value is outside its limits; raises ValueError for a malformed text and "
             "ProtocolError when the answer does not hold a value")
        .def("__bool__", [](const PyResult& r) { return r.ok; })
        .def("__repr__", &PyResult::Repr);

    py::class_<zz::pc::Measurement>(m, "Measurement", "A value a step measured, with its limits")
        .def_readonly("name", &zz::pc::Measurement::name)
        .def_readonly("kind", &zz::pc::Measurement::kind, "hex, dec or text")
        .def_readonly("value", &zz::pc::Measurement::value, "As shown: 0x7F, 128, V2.4.1")
        .def_readonly("low", &zz::pc::Measurement::low, "The lower limit as shown; empty for text")
        .def_readonly("high", &zz::pc::Measurement::high, "The upper limit as shown; empty for text")
        .def_readonly("pattern", &zz::pc::Measurement::pattern, "A text value's pattern")
        .def_readonly("unit", &zz::pc::Measurement::unit)
        .def_readonly("in_limits", &zz::pc::Measurement::inLimits)
        .def_property_readonly(
            "number",
            [](const zz::pc::Measurement& v) { return v.numeric ? py::cast(v.number) : py::none(); },
            "A hex or dec value as a number; None for text")
        .def("__repr__",
             [](const zz::pc::Measurement& v) { return "<Measurement " + zz::pc::MeasuredText(v) + ">"; });

    py::class_<zz::python::PyEvent>(m, "Event", "One event of a conversation with a TV")
        .def_readonly("kind", &zz::python::PyEvent::kind,
                      "request, console, answer, verified, late, key_progress, read_back, line_state, step "
                      "or verdict")
        .def_readonly("time", &zz::python::PyEvent::time, "Seconds of the line's clock")
        .def_readonly("text", &zz::python::PyEvent::text, "What happened, as text")
        .def_readonly("outcome", &zz::python::PyEvent::outcome, "The outcome, as Result.status")
        .def_readonly("restarted", &zz::python::PyEvent::restarted,
                      "True for the line_state and verdict events of a TV that restarted")
        .def_readonly("done", &zz::python::PyEvent::done)
        .def_readonly("total", &zz::python::PyEvent::total)
        .def("__repr__", &zz::python::PyEvent::Repr);

    py::class_<PySession>(m, "Session", "One conversation with a TV over its serial command port")
        .def(py::init<py::object, double, double, unsigned, const std::string&, bool, size_t, py::object,
                      py::object>(),
             py::arg("port"), py::arg("timeout") = 10.0, py::arg("ack_timeout") = 3.0,
             py::arg("baud") = pc::kDefaultBaud, py::arg("console") = "auto", py::kw_only(),
             py::arg("verify") = true, py::arg("hex_block") = pc::kDefaultHexBlock,
             py::arg("on_console") = py::none(), py::arg("on_event") = py::none(),
             "port: a serial device, a pseudo-terminal, tcp:HOST:PORT, rfc2217://HOST:PORT, or an object "
             "with write(bytes) and read(size, timeout); console: raw, crlf (every LF arrives as CR LF) or "
             "auto; verify: key writes and removals are read back (False: they succeed on the TV's word, "
             "unverified); hex_block: HEX lines a key write sends at once, within the 255 bytes the TV "
             "takes as one chunk (1: line by line); on_console(bytes): everything the TV's console sends, as "
             "it arrives; "
             "on_event(event): every event of the conversation")
        .def_property_readonly(
            "port", &PySession::port,
            "The port name the session was opened on, or a Python port object's description")
        .def_property_readonly("hex_block", &PySession::hexBlock, "HEX lines a key write sends at once")
        .def_property_readonly("verify", &PySession::verify,
                               "Whether key writes and removals are read back (a call's verify= aside)")
        .def_property_readonly(
            "console", &PySession::console,
            "raw or crlf: what the console does to the TV's line ends (auto: not known yet)")
        .def("at", &PySession::At, py::arg("command"), "Sends at+wtest=COMMAND, e.g. at(\"37,5\")")
        .def("factory", &PySession::Factory, py::arg("cmd"), py::arg("idx"), py::arg("values") = py::tuple(),
             "Sends the factory frame CMD IDX VALUES...")
        .def("write_key", &PySession::WriteKey, py::arg("kind"), py::arg("image"),
             py::arg("progress") = py::none(), py::arg("line_bytes") = 32, py::kw_only(),
             py::arg("verify") = py::none(),
             "Sends a key image: bytes of a binary image or Intel HEX text, or the path of a key file; "
             "progress(done, total) per line; verify: this write's read-back (None: the session's)")
        .def("read", &PySession::Read, py::arg("kind"),
             "Reads a stored identity back: the lines the TV's reader of KIND (hc2, cip, ...) prints")
        .def("delete", &PySession::Delete, py::arg("kind"), py::kw_only(), py::arg("verify") = py::none(),
             "Removes the key files of a kind; verify: this removal's read-back (None: the session's)")
        .def("set_mac", &PySession::SetMac, py::arg("text"),
             "Hands the MAC address TEXT to the TV (set_mac); its answer always reads KER")
        .def("log_level", &PySession::LogLevel, py::arg("level"), "Sets the kernel ring log's level, 1 to 4")
        .def("log_target", &PySession::LogTarget, py::arg("target"),
             "Sends the ring log to the serial line (\"tty\") or keeps it in memory (\"ram\")")
        .def("check_line", &PySession::CheckLine,
             "Brings the TV's receive loop to an empty buffer, whatever an earlier client left in it")
        .def("wait_start", &PySession::WaitStart,
             "Waits for the start marker the TV sends when its port starts")
        .def("stop", &PySession::Stop, "Sends the stop byte, which ends the TV's command port")
        .def("close", &PySession::Close, "Closes the session and its line; a later command raises ValueError")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PySession& self, py::args) { self.Close(); });

    m.def(
        "key_kinds",
        [](const std::string& action) {
            if (action == "write") return pc::KeyKindNames(zz::python::Writable);
            if (action == "delete") return pc::KeyKindNames(zz::python::Deletable);
            if (action == "read") return pc::KeyKindNames(zz::python::Readable);
            throw py::value_error("action is write, read or delete");
        },
        py::arg("action") = "write", "Key kinds that have a write, read or delete command");
}
