// Test-only fault of the simulator's cable: spoils the check of every answer
// the TV sends, so that a client can be shown to refuse it. The TV's output
// is read as the PC client reads it (zz::pc::FindAnswerFrame and
// FindAnswerBlock): answer frames with status 0 or 1 get a wrong check byte,
// answer blocks a wrong checksum line. The acknowledge frame stays intact,
// so the client gets as far as the answer itself. Only what may still
// become an answer is held back: a frame from its start byte on, and the
// line after a block's end marker; everything else passes at once.
#ifndef ZUZUZIZEZAZ_SIM_TAMPERER_H
#define ZUZUZIZEZAZ_SIM_TAMPERER_H

#include <stddef.h>

#include <string>
#include <vector>

#include "pc_protocol.h"

namespace zz::sim {

class AnswerTamperer {
public:
    // Takes one byte from the TV and appends to *pOut what may go on.
    void Feed(unsigned char b, std::vector<unsigned char>* pOut);

private:
    // Bytes already passed on that are kept for the scanners: an end marker
    // line whose checksum line is still to come.
    static const size_t kContext = 64;

    void SpoilCompleteAnswers();
    size_t SpoilChecksumLine(const zz::pc::AnswerBlock& block);
    size_t HeldFrom() const;
    bool MayStartFrame(size_t p) const;
    bool FollowsEndMarker(size_t line) const;
    void TrimContext();

    std::string m_stream;   // context, then the bytes held back
    size_t m_released = 0;  // bytes of m_stream already passed on
    size_t m_scan = 0;      // answers before this offset are done
};

}  // namespace zz::sim

#endif
