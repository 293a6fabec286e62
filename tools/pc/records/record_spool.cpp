/*
 * Keeps records in a file, one line each, until they can be stored, and then empties that file.
 * Append adds a line at the end, Read loads the file and splits it into records and notes, and
 * Keep writes back whatever must stay. StoreSpooled ties them together: it reads, stores from the
 * front, then hands Keep the rest, so a record leaves the file only after its store succeeded.
 * SpoolDirectory and SpoolPath choose the folder and the name a spool is opened with.
 */
#include "record_spool.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc_program.h"

namespace zz::pc::inventory {

namespace {

// Reads errno, so it has to run before a close or unlink that could change it; the callers below
// keep to that order.
std::string Why(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: of 100 bytes it may take 60, and the next turn
        // then offers the 40 from offset 60.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since going on without progress could loop forever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes `dir` and the folders above it that are missing, for its owner only.
bool MakeFolders(const std::string& dir, std::string* pError) {
    // Starts at 1 so that a leading '/' never gives an empty part: "/a/b" makes "/a" at 2 and
    // "/a/b" at 4.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        // A folder that is there already counts as made and keeps its mode.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *pError = Why("make", part);
            return false;
        }
    }
    return true;
}

}  // namespace

bool RecordSpool::Append(const TvRecord& record, std::string* pError) {
    // Opened for reading as well, because the last byte is looked at below; O_APPEND puts the
    // write at the end whatever was read. O_NOFOLLOW makes the open fail when the path itself is a
    // symbolic link.
    const int fd = open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *pError = Why("open", m_path);
        return false;
    }
    std::string line = RecordLine(record) + "\n";
    // A line cut by a kill ends here, so that this record is a line of its own.
    struct stat st;
    char last = '\n';
    // The mode given to open counts only for a new file, so fchmod sets it on an old one too. An
    // empty file has no last byte to read: `last` stays '\n' and no break is added.
    bool ok = fchmod(fd, 0600) == 0 && fstat(fd, &st) == 0 &&
              (st.st_size == 0 || pread(fd, &last, 1, st.st_size - 1) == 1);
    if (ok && last != '\n') line = "\n" + line;
    ok = ok && WriteAll(fd, line) && fsync(fd) == 0;
    if (!ok) *pError = Why("write", m_path);
    close(fd);
    return ok;
}

bool RecordSpool::Read(std::vector<TvRecord>* pRecords, std::vector<std::string>* pNotes,
                       std::string* pError) {
    // The records start afresh, while notes are added to what `pNotes` already holds.
    pRecords->clear();
    std::string content;
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *pError = Why("read", m_path);
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *pError = Why("read", m_path);
            close(fd);
            return false;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t number = 0;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        ++number;
        // Append writes the break last, so a line without one is taken as unfinished even if its
        // text would parse.
        if (end == std::string::npos) {
            pNotes->push_back(m_path + ": its last line was cut short (" +
                              std::to_string(content.size() - at) + " bytes): left out");
            break;
        }
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        TvRecord record;
        if (RecordFromLine(line, &record))
            pRecords->push_back(std::move(record));
        else
            pNotes->push_back(m_path + ":" + std::to_string(number) + ": no record (cut short): left out");
    }
    return true;
}

bool RecordSpool::Keep(const std::vector<TvRecord>& records, std::string* pError) {
    if (records.empty()) {
        if (unlink(m_path.c_str()) == 0 || errno == ENOENT) return true;
        *pError = Why("remove", m_path);
        return false;
    }
    std::string content;
    for (const TvRecord& record : records) content += RecordLine(record) + "\n";
    // The new content goes to a file beside the spool and is renamed over it in one step: a stop
    // before the rename leaves the old spool whole.
    const std::string next = m_path + ".new";
    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *pError = Why("write", next);
        return false;
    }
    // Synced before the rename, so that the spool's name is not given to content that has yet to
    // reach the disk.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    // The close runs whether or not the writes worked, and its own error also keeps the old spool
    // in place.
    if (close(fd) != 0) ok = false;
    if (!ok || rename(next.c_str(), m_path.c_str()) != 0) {
        *pError = Why("write", m_path);
        unlink(next.c_str());
        return false;
    }
    return true;
}

std::string SpoolPath(const std::string& dir, const std::string& station) {
    std::string name;
    for (unsigned char c : station) {
        if (isalnum(c) || c == '.' || c == '-' || c == '_') {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return dir + "/records-" + name + ".spool";
}

bool SpoolDirectory(const std::string& logDir, std::string* pDir, std::string* pError) {
    // A folder given by the caller is taken as it is; only the ones worked out below are made when
    // missing.
    if (!logDir.empty()) {
        *pDir = logDir;
        return true;
    }
    std::string dir;
    if (const char* state = getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
        dir = state;
        dir = dir.substr(0, dir.find(':'));  // the first of several
    } else if (const char* xdg = getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        dir = std::string(xdg) + "/zuzuzizezaz";
    } else if (const char* home = getenv("HOME"); home != nullptr && *home == '/') {
        dir = std::string(home) + "/.local/state/zuzuzizezaz";
    } else {
        *pError = "no folder for the records kept while the database is away: give --log-dir";
        return false;
    }
    if (!MakeFolders(dir, pError)) return false;
    *pDir = dir;
    return true;
}

bool StoreSpooled(Inventory* pInventory, RecordSpool* pSpool, std::string* pError) {
    std::vector<TvRecord> kept;
    std::vector<std::string> notes;
    if (!pSpool->Read(&kept, &notes, pError)) return false;
    for (const std::string& note : notes) Complain(note);
    // With notes but no records it goes on: Keep then gets an empty list and removes a file that
    // held nothing but cut lines.
    if (kept.empty() && notes.empty()) return true;
    Records records(pInventory);
    size_t stored = 0, already = 0;
    bool ok = true;
    // `stored` is both the count stored and the index of the first record that was not. If the
    // third of 5 fails it stays at 2, and Keep gets the last 3.
    for (; stored < kept.size(); ++stored) {
        bool was = false;
        if (!records.Store(&kept[stored], pError, &was)) {
            ok = false;
            break;
        }
        if (was) ++already;
    }
    std::string error;
    if (!pSpool->Keep(std::vector<TvRecord>(kept.begin() + static_cast<ptrdiff_t>(stored), kept.end()),
                      &error)) {
        // Kept as it was: what is stored already is not stored again.
        Complain(error);
        // After a failed store `*pError` is left alone, so the caller learns why the store failed
        // rather than why the file could not be replaced.
        if (ok) *pError = error;
        ok = false;
    }
    if (stored > 0)
        Complain("records: " + std::to_string(stored) + " of " + std::to_string(kept.size()) + " kept in " +
                 pSpool->Path() + " stored" +
                 (already > 0 ? " (" + std::to_string(already) + " were stored already)" : ""));
    return ok;
}

}  // namespace zz::pc::inventory
