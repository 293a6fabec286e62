// Binary factory frames: checking, acknowledging and handing them to the
// factory command catalogue.
#include <stdio.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "console.h"
#include "zz_wire_constants.h"

namespace {

using zz::wire::kAckFrame;
using zz::wire::kAnswerStart;
using zz::wire::kFrameHeaderBytes;
using zz::wire::kRequestStart;
static_assert(UART_STATUS_FAIL == zz::wire::kStatusFailed && UART_STATUS_DONE == zz::wire::kStatusDone &&
                  UART_STATUS_ACK == zz::wire::kStatusAck,
              "the answer statuses are the wire's");
// The serial-number write carries raw bytes and is taken unchecked.
using zz::wire::kSerialCommand;
using zz::wire::kSerialWriteIndex;

// A character that is no hex digit counts as 0, so callers cannot tell it from '0'.
unsigned char HexNibble(unsigned char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return 0;
}

}  // namespace

// Compares the two upper-case letters of a text line, not a binary start byte; "ee" does not
// match.
bool AT_CmdManager::IsFactoryCmd() {
    const char* pLine = reinterpret_cast<const char*>(m_CmdLine);
    return strncmp(pLine, "EE", 2) == 0 || strncmp(pLine, "FF", 2) == 0;
}

// Joins two hex characters into one byte: 'A' and '7' give 10 * 16 + 7 = 167, or 0xA7.
U8 AT_CmdManager::Cmd2Hex(U8 u8High, U8 u8Low) {
    return static_cast<U8>(HexNibble(u8High) * 16 + HexNibble(u8Low));
}

// The parser reads m_CmdLine and not pFrame, so the frame has to be loaded first. The length
// reaches the parser modulo 256.
int AT_CmdManager::FactoryCmdHandler(unsigned char* pFrame, unsigned int u32Length) {
    FACTORY_CMD cmd;
    memset(&cmd, 0, sizeof cmd);
    zz::LoadCmdLine(*this, pFrame, u32Length);
    if (FactoryCmdParser(&cmd, static_cast<U16>(u32Length % 256)) != 0) {
        fputs("~~ This command is belong to FACTORY\n", stderr);
    }
    return 0;
}

// Returns 1 on every path, even for a bad check byte or an unknown start byte, so MainCmdHandler
// treats the line as taken and does not try it as a text command.
int AT_CmdManager::FactoryCmdParser(FACTORY_CMD* pCmd, U16 u16Length) {
    fputs("~~ [AA 3]\n", stderr);
    // One byte more than a frame can hold, so that a length byte of 255
    // read from the copy stays inside it.
    unsigned char frame[256];
    memset(frame, 0, sizeof frame);
    if (u16Length < 2) return 1;
    // The last counted byte is left out: a length of 10 copies 9 bytes, and the rest of the frame
    // stays zero.
    size_t n = static_cast<size_t>(u16Length - 1);
    if (n > sizeof frame - 1) n = sizeof frame - 1;
    memcpy(frame, m_CmdLine, n);

    if (frame[0] == kRequestStart) {
        if (CKCheckSumForPC2TV(frame, pCmd) != 0) {
            // The acknowledge goes out before the command is carried out, so it confirms a
            // well-formed frame and not the command's success.
            for (unsigned char b : kAckFrame) ConsolePutc(b);
            // CmdReceiver silences the console log before it hands over a binary frame. A false
            // result brings the log back here; ResponseUART restores it itself after sending an
            // answer.
            if (!MappingIRFactoryCmd(pCmd)) zz::RestoreConsoleLog();
        } else {
            zz::RestoreConsoleLog();
        }
    } else if (frame[0] == kAnswerStart) {
        if (CKCheckSumForTV2PC(frame, pCmd) != 0) {
            MappingIRFactoryCmd(pCmd);
        } else {
            zz::RestoreConsoleLog();
        }
    }
    return 1;
}

int AT_CmdManager::CKCheckSumForPC2TV(unsigned char* pFrame, FACTORY_CMD* pCmd) {
    // A length byte below the header leaves no values to count: refused
    // before anything is copied, like a frame with a bad check byte.
    if (pFrame[1] < kFrameHeaderBytes) {
        fprintf(stderr, "~~ [PC2TV] Len=%d is shorter than the frame header\n", pFrame[1]);
        fputs("~~ CheckSum Fail. \n", stderr);
        return 0;
    }
    uint16_t valueLen = static_cast<uint16_t>(pFrame[1] - kFrameHeaderBytes);
    fprintf(stderr, "~~ [PC2TV] ValueLen=%d, sFactroyCmd len=%d \n", valueLen, 4);
    pCmd->Start = pFrame[0];
    pCmd->Len = pFrame[1];
    pCmd->Cmd = pFrame[2];
    pCmd->Idx = pFrame[3];
    pCmd->CKSum = pFrame[pCmd->Len];
    uint16_t total = 0;
    for (uint16_t i = 0; i < valueLen; ++i) {
        pCmd->CmdValue[i] = pFrame[kFrameHeaderBytes + i];
        total = static_cast<uint16_t>(total + pFrame[kFrameHeaderBytes + i]);
    }
    fprintf(stderr, "~~ u8TmpArr[1]=0x%X, u8TmpArr[2]=0x%X, u8TmpArr[3]=0x%X, u16TotalValue=0x%X \n",
            pCmd->Len, pCmd->Cmd, pCmd->Idx, total & 0xFF);
    if (pCmd->Cmd == kSerialCommand && pCmd->Idx == kSerialWriteIndex) return 1;
    unsigned char expected =
        static_cast<unsigned char>(0 - (pCmd->Cmd + pCmd->Len + pCmd->Idx + (total & 0xFF)));
    if (pFrame[pCmd->Len] == expected) {
        fputs("~~ CheckSum Correct. \n", stderr);
        return 1;
    }
    fputs("~~ CheckSum Fail. \n", stderr);
    return 0;
}

// Answer frames hold the status at byte 1 and the length at byte 2, the reverse of a request; the
// status lands in Cmd and the length's complement in Idx. FF 01 05 FA 41 BF passes: 01 + 05 + FA +
// 41 is 0x141, whose low byte 0x41 needs 0xBF to reach 0.
int AT_CmdManager::CKCheckSumForTV2PC(unsigned char* pFrame, FACTORY_CMD* pCmd) {
    if (pFrame[2] < kFrameHeaderBytes) {
        fprintf(stderr, "~~ [TV2PC] Len=%d is shorter than the frame header\n", pFrame[2]);
        fputs("~~ CheckSum Fail. \n", stderr);
        return 0;
    }
    uint16_t valueLen = static_cast<uint16_t>(pFrame[2] - kFrameHeaderBytes);
    fprintf(stderr, "~~ [TV2PC] ValueLen=%d \n", valueLen);
    pCmd->Start = pFrame[0];
    pCmd->Len = pFrame[2];
    pCmd->Cmd = pFrame[1];
    pCmd->Idx = pFrame[3];
    pCmd->CKSum = pFrame[pCmd->Len];
    fprintf(stderr, "~~ (ST) Start=0x%02X, Len=0x%02X, Cmd=0x%02X, Idx=0x%02X, CKSum=0x%02X \n", pCmd->Start,
            pCmd->Len, pCmd->Cmd, pCmd->Idx, pCmd->CKSum);
    unsigned char sum = 0;
    for (uint16_t i = 0; i < valueLen; ++i) {
        pCmd->CmdValue[i] = pFrame[kFrameHeaderBytes + i];
        sum = static_cast<unsigned char>(sum + pFrame[kFrameHeaderBytes + i]);
    }
    unsigned char expected = static_cast<unsigned char>(0 - (pCmd->Len + pCmd->Cmd + pCmd->Idx + sum));
    if (pFrame[pCmd->Len] == expected) {
        fputs("~~ CheckSum Correct. \n", stderr);
        return 1;
    }
    fputs("~~ CheckSum Fail. \n", stderr);
    return 0;
}
