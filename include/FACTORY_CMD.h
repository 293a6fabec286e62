// One checked factory frame, as handed from the frame parser to the catalogue.
#ifndef ZUZUZIZEZAZ_FACTORY_CMD_H
#define ZUZUZIZEZAZ_FACTORY_CMD_H

#include <stdint.h>

enum { FACTORY_CMD_VALUE_MAX = 251 };

struct FACTORY_CMD {
    uint8_t Start;
    uint8_t Len;
    uint8_t Cmd;
    uint8_t Idx;
    uint8_t CKSum;
    uint8_t CmdValue[FACTORY_CMD_VALUE_MAX];
};

static_assert(sizeof(FACTORY_CMD) == 256, "FACTORY_CMD is a 256-byte record");

// Status byte of a binary answer frame.
enum UART_Status : uint8_t {
    UART_STATUS_FAIL = 0,
    UART_STATUS_DONE = 1,
    UART_STATUS_ACK = 2,
};

#endif
