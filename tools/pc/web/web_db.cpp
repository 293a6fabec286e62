#include "web_db.h"

#include <stdio.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "pc_locks.h"
#include "pc_program.h"

namespace zz::pc::web {

const char kDatabaseUnavailable[] = "database unavailable";

struct DbReader::Job {
    Work work;
    bool started = false, done = false, ok = false, abandoned = false;
    std::string reason;
    std::condition_variable ended;
};

// Its lock guards a Job's fields too, which the analysis cannot name from
// there; it is taken with no other lock held and let go across a read.
struct DbReader::Shared {
    std::string url, actor;
    Mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue GUARDED_BY(mutex);
    bool stop GUARDED_BY(mutex) = false;
    size_t late GUARDED_BY(mutex) = 0;
    size_t threads GUARDED_BY(mutex) = 0;  // the connections' threads not yet ended
    std::condition_variable ended;         // a thread ended
    std::chrono::milliseconds deadline{0};
    std::string lastLogged GUARDED_BY(mutex);

    void Log(const std::string& reason) REQUIRES(mutex) {
        if (reason == lastLogged) return;
        lastLogged = reason;
        Complain("the page cannot read the database: " + reason);
    }

    // One connection: it takes the jobs in turn until the reader is gone.
    static void Serve(const std::shared_ptr<Shared>& self) {
        std::unique_ptr<inventory::Inventory> inventory;
        Lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock.Native(),
                            [&]() REQUIRES(self->mutex) { return self->stop || !self->queue.empty(); });
            if (self->stop) {
                // The connection closes before the thread counts as ended:
                // the process may end (and its libraries clean up) then.
                lock.Unlock();
                inventory.reset();
                lock.Relock();
                self->threads--;
                self->ended.notify_all();
                return;
            }
            std::shared_ptr<Job> job = self->queue.front();
            self->queue.pop_front();
            job->started = true;
            lock.Unlock();
            std::string reason;
            bool ok = inventory::Guarded(&reason, [&] {
                if (!inventory) {
                    inventory = inventory::Inventory::Open(self->url, self->actor, &reason);
                    // A server that stops answering holds the thread no longer than a read's deadline.
                    if (inventory) inventory->Database().SetAnswerDeadline(self->deadline);
                }
                return inventory && job->work(*inventory, &reason);
            });
            if (!ok) inventory.reset();
            lock.Relock();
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
    m_shared->deadline = deadline;
    // A thread held by a frozen server is not waited for by a request, and
    // keeps the shared state alive until it ends.
    Lock lock(m_shared->mutex);
    m_shared->threads = connections;
    for (size_t i = 0; i < connections; ++i) m_threads.emplace_back([s = m_shared] { Shared::Serve(s); });
}

DbReader::~DbReader() {
    Lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
    m_shared->wake.notify_all();
    // Every read ends within its connection's timeouts: waited for here,
    // so that no thread is still inside the database's client library
    // while the process ends and its libraries free what they hold.
    const auto most = 2 * m_deadline + std::chrono::seconds(1);
    const bool ended = m_shared->ended.wait_for(
        lock.Native(), most, [&]() REQUIRES(m_shared->mutex) { return m_shared->threads == 0; });
    if (!ended) m_shared->Log("a read did not end when the page stopped");
    lock.Unlock();
    // Joined, not only counted: a thread's own end still runs the client
    // libraries' per-thread clean-up (OpenSSL's takes a global lock), which
    // must be over before the process's exit frees what they share.
    for (std::thread& thread : m_threads) {
        if (ended)
            thread.join();
        else
            thread.detach();
    }
}

bool DbReader::Run(Work work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    Shared& s = *m_shared;
    Lock lock(s.mutex);
    if (s.stop || s.queue.size() >= m_queueLimit) return false;
    s.queue.push_back(job);
    s.wake.notify_one();
    if (job->ended.wait_for(lock.Native(), m_deadline, [&] { return job->done; })) return job->ok;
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
    Lock lock(m_shared->mutex);
    return m_shared->late;
}

}  // namespace zz::pc::web
