#include "tamperer.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace zz::sim {

void AnswerTamperer::Feed(unsigned char b, std::vector<unsigned char>* pOut) {
    m_stream.push_back(static_cast<char>(b));
    SpoilCompleteAnswers();
    size_t release = HeldFrom();
    pOut->insert(pOut->end(), m_stream.begin() + static_cast<long>(m_released),
                 m_stream.begin() + static_cast<long>(release));
    m_released = release;
    TrimContext();
}

void AnswerTamperer::SpoilCompleteAnswers() {
    for (;;) {
        zz::pc::AnswerFrame frame;
        zz::pc::AnswerBlock block;
        bool haveFrame = zz::pc::FindAnswerFrame(m_stream, m_scan, &frame) != zz::pc::Scan::kNotYet;
        bool haveBlock = zz::pc::FindAnswerBlock(m_stream, m_scan, &block) != zz::pc::Scan::kNotYet;
        if (haveFrame && (!haveBlock || frame.end <= block.end)) {
            if (frame.status != zz::pc::kStatusAck && frame.end - 1 >= m_released)
                m_stream[frame.end - 1] = static_cast<char>(m_stream[frame.end - 1] ^ 0x5A);
            m_scan = frame.end;
        } else if (haveBlock) {
            m_scan = SpoilChecksumLine(block);
        } else {
            return;
        }
    }
}

// Rewrites the value of the block's checksum line, the last line of the
// block ("0x" and hexadecimal digits); returns the offset past the line.
size_t AnswerTamperer::SpoilChecksumLine(const zz::pc::AnswerBlock& block) {
    size_t digits = m_stream.rfind('\n', block.end - 2) + 1 + 2;
    if (digits < m_released || digits >= block.end) return block.end;
    char value[24];
    snprintf(value, sizeof value, "%lx", block.stated ^ 1ul);
    m_stream.replace(digits, block.end - 1 - digits, value);
    return digits + strlen(value) + 1;
}

// Offset from which the bytes may still become part of an answer.
size_t AnswerTamperer::HeldFrom() const {
    size_t held = m_stream.size();
    for (size_t p = m_scan > m_released ? m_scan : m_released; p < m_stream.size(); ++p) {
        if (static_cast<uint8_t>(m_stream[p]) == zz::pc::kAnswerStart && MayStartFrame(p)) {
            held = p;
            break;
        }
    }
    size_t lastLine = m_stream.rfind('\n');
    lastLine = lastLine == std::string::npos ? 0 : lastLine + 1;
    if (lastLine >= m_released && lastLine < held && FollowsEndMarker(lastLine)) held = lastLine;
    return held;
}

// Whether the client would take the bytes at p for the header of an answer
// frame (true while the header is still arriving): the header, followed by
// enough filler to complete any frame, is looked for.
bool AnswerTamperer::MayStartFrame(size_t p) const {
    if (p + zz::pc::kFrameHeaderBytes > m_stream.size()) return true;
    std::string probe = m_stream.substr(p, zz::pc::kFrameHeaderBytes) + std::string(256, '\0');
    zz::pc::AnswerFrame frame;
    return zz::pc::FindAnswerFrame(probe, 0, &frame) != zz::pc::Scan::kNotYet && frame.begin == 0;
}

// Whether the line beginning at `line` would be a block's checksum line: the
// block is looked for with a checksum line completed there.
bool AnswerTamperer::FollowsEndMarker(size_t line) const {
    std::string probe = m_stream.substr(0, line) + "0x0\n";
    zz::pc::AnswerBlock block;
    return zz::pc::FindAnswerBlock(probe, m_scan, &block) != zz::pc::Scan::kNotYet &&
           block.end == probe.size();
}

void AnswerTamperer::TrimContext() {
    if (m_released <= kContext) return;
    size_t drop = m_released - kContext;
    m_stream.erase(0, drop);
    m_released -= drop;
    m_scan = m_scan > drop ? m_scan - drop : 0;
}

}  // namespace zz::sim
