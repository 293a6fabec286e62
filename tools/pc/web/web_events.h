// The board's changes for the event streams of many browsers. The board's
// writer only appends to each stream's bounded queue and returns; a stream
// whose browser does not keep up has its queue dropped and is told to
// reload the whole state, so a stalled browser never blocks the station
// nor grows its memory.
#ifndef ZUZUZIZEZAZ_WEB_EVENTS_H
#define ZUZUZIZEZAZ_WEB_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pc_board.h"

namespace zz::pc::web {

class EventHub {
public:
    struct Stream;

    // `queueLimit`: the events a stream holds before it is told to reload.
    EventHub(Board& board, size_t queueLimit);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Null once the hub is shut down or `maxStreams` are open.
    std::shared_ptr<Stream> Open(size_t maxStreams);
    void Close(const std::shared_ptr<Stream>& stream);

    enum class Next { kEvents, kReload, kIdle, kShutDown };
    // Waits up to `wait` for what the stream is to send: its queued events
    // (moved into *pEvents, each one ChangeJson), a reload, or nothing.
    // With `batch`, events are gathered until `batch` after the first of
    // them (or half the queue): one write for many changes of a busy line.
    Next Wait(Stream& stream, std::chrono::milliseconds wait,
              std::vector<std::shared_ptr<const std::string>>* pEvents,
              std::chrono::milliseconds batch = std::chrono::milliseconds(0));
    // Wakes every stream with kShutDown.
    void ShutDown();

    size_t Streams() const;
    // The most events any stream has held at once, and the reloads sent: what
    // shows that queues stay bounded.
    size_t PeakQueued() const;
    uint64_t Reloads() const;

private:
    void OnChange(const BoardChange& change);
    size_t HalfQueue() const { return m_queueLimit / 2 > 0 ? m_queueLimit / 2 : 1; }

    Board& m_board;
    const size_t m_queueLimit;
    int m_handle = 0;
    mutable std::mutex m_mutex;  // guards the hub and every stream
    std::set<std::shared_ptr<Stream>> m_streams;
    bool m_shutDown = false;
    size_t m_peakQueued = 0;
    uint64_t m_reloads = 0;
};

struct EventHub::Stream {
    std::deque<std::shared_ptr<const std::string>> queue;
    std::chrono::steady_clock::time_point firstAt;  // when the oldest queued event came
    bool reload = false;
    // Woken only when there is something new to decide: the first event of
    // an empty queue, half the queue, a reload, the shutdown.
    std::condition_variable wake;
};

}  // namespace zz::pc::web

#endif
