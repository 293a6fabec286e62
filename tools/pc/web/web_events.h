// The board's changes for the event streams of many browsers. The board's
// writer only appends the change to the hub's bounded list and returns; the
// hub's own thread turns the changes of a short while into text once and
// hands them to every stream's bounded queue. A stream whose browser does
// not keep up has its queue dropped and is told to reload the whole state,
// so a stalled browser never blocks the station nor grows its memory.
#ifndef ZUZUZIZEZAZ_WEB_EVENTS_H
#define ZUZUZIZEZAZ_WEB_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc_board.h"

namespace zz::pc::web {

class EventHub {
public:
    struct Stream;

    // `queueLimit`: the events a stream holds before it is told to reload.
    // `batch`: changes are handed on together once this long after the
    // first of them (or once half a queue has come): one write for many
    // changes of a busy line; 0 hands each on at once.
    EventHub(Board& board, size_t queueLimit, std::chrono::milliseconds batch = std::chrono::milliseconds(0));
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Null once the hub is shut down or `maxStreams` are open.
    std::shared_ptr<Stream> Open(size_t maxStreams);
    void Close(const std::shared_ptr<Stream>& stream);

    enum class Next { kEvents, kReload, kIdle, kShutDown };
    // Waits up to `wait` for what the stream is to send: its queued events
    // (moved into *pEvents, each one ChangeJson), a reload, or nothing.
    Next Wait(Stream& stream, std::chrono::milliseconds wait,
              std::vector<std::shared_ptr<const std::string>>* pEvents);
    // Waits until every change so far is in the streams' queues; false after `wait`.
    bool Settle(std::chrono::milliseconds wait);
    // Wakes every stream with kShutDown and ends the hub's thread.
    void ShutDown();

    size_t Streams() const;
    // The most events any stream has held at once, and the reloads sent: what
    // shows that queues stay bounded.
    size_t PeakQueued() const;
    uint64_t Reloads() const;

private:
    void OnChange(const BoardChange& change) EXCLUDES(m_mutex);
    void Dispatch() EXCLUDES(m_mutex);
    size_t HalfQueue() const { return m_queueLimit / 2 > 0 ? m_queueLimit / 2 : 1; }

    Board& m_board;
    const size_t m_queueLimit;
    const std::chrono::milliseconds m_batch;
    int m_handle = 0;
    // Guards the hub and every stream (a Stream's fields too, which the
    // analysis cannot name from there). Taken after the board's listeners'
    // lock: the board calls OnChange with it held.
    mutable Mutex m_mutex;
    std::condition_variable m_dispatchWake, m_settled;
    // Changes not yet handed on, with their wall-clock time in ms; at most
    // one queue's worth (past it every stream reloads anyway).
    std::vector<std::pair<BoardChange, double>> m_pending GUARDED_BY(m_mutex);
    std::chrono::steady_clock::time_point m_firstPending GUARDED_BY(m_mutex);
    bool m_dispatching GUARDED_BY(m_mutex) = false;
    std::set<std::shared_ptr<Stream>> m_streams GUARDED_BY(m_mutex);
    bool m_shutDown GUARDED_BY(m_mutex) = false;
    size_t m_peakQueued GUARDED_BY(m_mutex) = 0;
    uint64_t m_reloads GUARDED_BY(m_mutex) = 0;
    std::thread m_thread;
};

// Its fields are the hub's, under the hub's mutex.
struct EventHub::Stream {
    std::deque<std::shared_ptr<const std::string>> queue;
    bool reload = false;
    std::condition_variable wake;  // its own: a change wakes each stream once
};

}  // namespace zz::pc::web

#endif
