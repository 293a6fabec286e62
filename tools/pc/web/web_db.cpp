#include "web_db.h"

#include <stdio.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zz::pc::web {

const char kDatabaseUnavailable[] = "database unavailable";

namespace {

bool StartsWith(const std::string& text, const char* lead) { return text.rfind(lead, 0) == 0; }

}  // namespace

std::string WithDbTimeouts(const std::string& url, int connectSeconds, int statementMs) {
    if (!StartsWith(url, "postgresql://") && !StartsWith(url, "postgres://")) return url;
    const size_t query = url.find('?');
    auto has = [&](const std::string& name) {
        if (query == std::string::npos) return false;
        for (size_t at = query; at != std::string::npos; at = url.find('&', at + 1))
            if (url.compare(at + 1, name.size() + 1, name + "=") == 0) return true;
        return false;
    };
    std::string out = url;
    char separator = query == std::string::npos ? '?' : '&';
    auto add = [&](const std::string& parameter) {
        out += separator + parameter;
        separator = '&';
    };
    if (connectSeconds > 0 && !has("connect_timeout"))
        add("connect_timeout=" + std::to_string(connectSeconds));
    // The server's own setting for this session: "-c statement_timeout=MS".
    if (statementMs > 0 && !has("options"))
        add("options=-c%20statement_timeout%3D" + std::to_string(statementMs));
    return out;
}

struct DbReader::Job {
    Work work;
    bool started = false, done = false, ok = false, abandoned = false;
    std::string reason;
    std::condition_variable ended;
};

struct DbReader::Shared {
    std::string url, actor;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool stop = false;
    size_t late = 0;
    std::string lastLogged;

    void Log(const std::string& reason) {
        if (reason == lastLogged) return;
        lastLogged = reason;
        fprintf(stderr, "zuzuzizezaz-pc: the page cannot read the database: %s\n", reason.c_str());
    }

    // One connection: it takes the jobs in turn until the reader is gone.
    static void Serve(const std::shared_ptr<Shared>& self) {
        std::unique_ptr<inventory::Inventory> inventory;
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->stop || !self->queue.empty(); });
            if (self->stop) return;
            std::shared_ptr<Job> job = self->queue.front();
            self->queue.pop_front();
            job->started = true;
            lock.unlock();
            std::string reason;
            bool ok = inventory::Guarded(&reason, [&] {
                if (!inventory) inventory = inventory::Inventory::Open(self->url, self->actor, &reason);
                return inventory && job->work(*inventory, &reason);
            });
            if (!ok) inventory.reset();
            lock.lock();
            if (job->abandoned && self->late > 0) self->late--;
            if (!ok) self->Log(reason);
            job->ok = ok;
            job->reason = reason;
            job->done = true;
            job->ended.notify_all();
        }
    }
};

DbReader::DbReader(std::string url, std::string actor, size_t connections, size_t queue,
                   std::chrono::milliseconds deadline)
    : m_queueLimit(queue), m_deadline(deadline), m_shared(std::make_shared<Shared>()) {
    m_shared->url = std::move(url);
    m_shared->actor = std::move(actor);
    // Detached: a thread held by a frozen server ends with the process, and
    // keeps the shared state alive until then.
    for (size_t i = 0; i < connections; ++i) std::thread([s = m_shared] { Shared::Serve(s); }).detach();
}

DbReader::~DbReader() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
    m_shared->wake.notify_all();
}

bool DbReader::Run(Work work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.stop || s.queue.size() >= m_queueLimit) return false;
    s.queue.push_back(job);
    s.wake.notify_one();
    if (job->ended.wait_for(lock, m_deadline, [&] { return job->done; })) return job->ok;
    job->abandoned = true;
    if (job->started) {
        s.late++;
        s.Log("a read took longer than " + std::to_string(m_deadline.count()) + " ms");
    } else {
        // Never started: every connection is busy (or held by a frozen
        // server), and nobody waits for it any more.
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
            if (*it == job) {
                s.queue.erase(it);
                break;
            }
    }
    return false;
}

size_t DbReader::Late() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->late;
}

}  // namespace zz::pc::web
