#include "web_events.h"

#include <algorithm>

#include "web_json.h"

namespace zz::pc::web {

EventHub::EventHub(Board& board, size_t queueLimit) : m_board(board), m_queueLimit(queueLimit) {
    m_handle = m_board.Subscribe([this](const BoardChange& change) { OnChange(change); });
}

EventHub::~EventHub() {
    m_board.Unsubscribe(m_handle);
    ShutDown();
}

void EventHub::OnChange(const BoardChange& change) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streams.empty()) return;
    }
    const double atMs =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Serialised once, outside the hub's lock, and shared by every stream.
    auto text = std::make_shared<const std::string>(ChangeJson(change, atMs));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& stream : m_streams) {
        if (stream->reload) continue;  // it reloads everything anyway
        if (stream->queue.size() >= m_queueLimit) {
            stream->queue.clear();
            stream->reload = true;
            m_reloads++;
            stream->wake.notify_one();
            continue;
        }
        if (stream->queue.empty()) stream->firstAt = now;
        stream->queue.push_back(text);
        m_peakQueued = std::max(m_peakQueued, stream->queue.size());
        if (stream->queue.size() == 1 || stream->queue.size() == HalfQueue()) stream->wake.notify_one();
    }
}

std::shared_ptr<EventHub::Stream> EventHub::Open(size_t maxStreams) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutDown || m_streams.size() >= maxStreams) return nullptr;
    auto stream = std::make_shared<Stream>();
    m_streams.insert(stream);
    return stream;
}

void EventHub::Close(const std::shared_ptr<Stream>& stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.erase(stream);
}

EventHub::Next EventHub::Wait(Stream& stream, std::chrono::milliseconds wait,
                              std::vector<std::shared_ptr<const std::string>>* pEvents,
                              std::chrono::milliseconds batch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    stream.wake.wait_for(lock, wait, [&] { return m_shutDown || stream.reload || !stream.queue.empty(); });
    if (!m_shutDown && !stream.reload && !stream.queue.empty() && batch.count() > 0) {
        stream.wake.wait_until(lock, stream.firstAt + batch, [&] {
            return m_shutDown || stream.reload || stream.queue.size() >= HalfQueue();
        });
    }
    if (m_shutDown) return Next::kShutDown;
    if (stream.reload) {
        stream.reload = false;
        return Next::kReload;
    }
    if (stream.queue.empty()) return Next::kIdle;
    pEvents->assign(stream.queue.begin(), stream.queue.end());
    stream.queue.clear();
    return Next::kEvents;
}

void EventHub::ShutDown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutDown = true;
    for (const auto& stream : m_streams) stream->wake.notify_all();
}

size_t EventHub::Streams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams.size();
}

size_t EventHub::PeakQueued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakQueued;
}

uint64_t EventHub::Reloads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reloads;
}

}  // namespace zz::pc::web
