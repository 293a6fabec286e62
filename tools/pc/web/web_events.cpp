/*
 * Moves each board change in two steps under one mutex: OnChange appends it to the pending list,
 * and Dispatch takes the whole list, turns it into text and appends that to the stream queues,
 * from which Wait hands it out. Overflow at either step empties the queue and sets the stream's
 * reload flag in place of the lost events. Shutting down sets one flag that every wait in the hub
 * tests.
 */
#include "web_events.h"

#include <algorithm>

#include "web_json.h"

namespace zz::pc::web {

EventHub::EventHub(Board& board, size_t queueLimit, std::chrono::milliseconds batch)
    : m_board(board), m_queueLimit(queueLimit), m_batch(batch) {
    m_thread = std::thread([this] { Dispatch(); });
    m_handle = m_board.Subscribe([this](const BoardChange& change) { OnChange(change); });
}

EventHub::~EventHub() {
    // The board lets go first, so that no change arrives while the hub is taken down; m_mutex is
    // not held here, as the board's own lock comes before it.
    m_board.Unsubscribe(m_handle);
    ShutDown();
}

void EventHub::OnChange(const BoardChange& change) {
    const double atMs =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Lock lock(m_mutex);
    if (m_streams.empty() || m_shutDown) return;
    if (m_pending.size() >= m_queueLimit) {
        // More than any stream can hold: every stream reloads instead.
        m_pending.clear();
        for (const auto& stream : m_streams) {
            stream->queue.clear();
            if (!stream->reload) m_reloads++;
            stream->reload = true;
            stream->wake.notify_one();
        }
        return;
    }
    if (m_pending.empty()) m_firstPending = std::chrono::steady_clock::now();
    m_pending.emplace_back(change, atMs);
    // Two sizes wake the dispatcher: the first change starts its batch wait, and half a queue ends
    // it early. With a limit of 100 those are changes 1 and 50; the ones between need no wake.
    if (m_pending.size() == 1 || m_pending.size() == HalfQueue()) m_dispatchWake.notify_one();
}

void EventHub::Dispatch() {
    Lock lock(m_mutex);
    for (;;) {
        m_dispatchWake.wait(lock.Native(),
                            [this]() REQUIRES(m_mutex) { return m_shutDown || !m_pending.empty(); });
        if (m_shutDown) return;
        if (m_batch.count() > 0)
            m_dispatchWake.wait_until(lock.Native(), m_firstPending + m_batch, [this]() REQUIRES(m_mutex) {
                return m_shutDown || m_pending.size() >= HalfQueue();
            });
        if (m_shutDown) return;
        std::vector<std::pair<BoardChange, double>> changes;
        changes.swap(m_pending);
        // The changes have left m_pending but are in no queue yet; the flag keeps Settle from
        // taking that gap for done.
        m_dispatching = true;
        lock.Unlock();
        // Serialised once, outside the lock, and shared by every stream.
        std::vector<std::shared_ptr<const std::string>> texts;
        for (const auto& change : changes)
            texts.push_back(std::make_shared<const std::string>(ChangeJson(change.first, change.second)));
        lock.Relock();
        m_dispatching = false;
        for (const auto& stream : m_streams) {
            if (stream->reload) continue;  // it reloads everything anyway
            // A batch goes in whole or not at all, since a part would leave a gap in the events:
            // with a limit of 100, 95 queued and 10 new make 105, so the queue is dropped for a
            // reload.
            if (stream->queue.size() + texts.size() > m_queueLimit) {
                stream->queue.clear();
                stream->reload = true;
                m_reloads++;
            } else {
                stream->queue.insert(stream->queue.end(), texts.begin(), texts.end());
                m_peakQueued = std::max(m_peakQueued, stream->queue.size());
            }
            stream->wake.notify_one();
        }
        if (m_pending.empty()) m_settled.notify_all();
    }
}

bool EventHub::Settle(std::chrono::milliseconds wait) {
    Lock lock(m_mutex);
    return m_settled.wait_for(lock.Native(), wait, [this]() REQUIRES(m_mutex) {
        return m_shutDown || (m_pending.empty() && !m_dispatching);
    });
}

std::shared_ptr<EventHub::Stream> EventHub::Open(size_t maxStreams) {
    Lock lock(m_mutex);
    if (m_shutDown || m_streams.size() >= maxStreams) return nullptr;
    auto stream = std::make_shared<Stream>();
    m_streams.insert(stream);
    return stream;
}

void EventHub::Close(const std::shared_ptr<Stream>& stream) {
    Lock lock(m_mutex);
    m_streams.erase(stream);
}

EventHub::Next EventHub::Wait(Stream& stream, std::chrono::milliseconds wait,
                              std::vector<std::shared_ptr<const std::string>>* pEvents) {
    Lock lock(m_mutex);
    stream.wake.wait_for(lock.Native(), wait, [&]() REQUIRES(m_mutex) {
        return m_shutDown || stream.reload || !stream.queue.empty();
    });
    if (m_shutDown) return Next::kShutDown;
    if (stream.reload) {
        // From here on Dispatch queues for this stream again. The queue is empty now, because the
        // flag is set only together with a clear and Dispatch passes over flagged streams.
        stream.reload = false;
        return Next::kReload;
    }
    if (stream.queue.empty()) return Next::kIdle;
    pEvents->assign(stream.queue.begin(), stream.queue.end());
    stream.queue.clear();
    return Next::kEvents;
}

void EventHub::ShutDown() {
    {
        Lock lock(m_mutex);
        m_shutDown = true;
        for (const auto& stream : m_streams) stream->wake.notify_all();
        m_dispatchWake.notify_all();
        m_settled.notify_all();
    }
    // Joined with the mutex free, since Dispatch needs it to see the flag and leave. A later call
    // finds nothing to join, and the hub's own thread cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

size_t EventHub::Streams() const {
    Lock lock(m_mutex);
    return m_streams.size();
}

size_t EventHub::PeakQueued() const {
    Lock lock(m_mutex);
    return m_peakQueued;
}

uint64_t EventHub::Reloads() const {
    Lock lock(m_mutex);
    return m_reloads;
}

}  // namespace zz::pc::web
