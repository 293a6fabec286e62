// The command manager: owns the serial console command port and its thread.
#ifndef ZUZUZIZEZAZ_AT_CMDMANAGER_H
#define ZUZUZIZEZAZ_AT_CMDMANAGER_H

#include <pthread.h>
#include <stdint.h>

#include "AT_CMD.h"
#include "AT_TestSuiteManager.h"
#include "AT_Types.h"
#include "FACTORY_CMD.h"
#include "kapi_enums.h"

// Declares the single object behind the TV's serial console, with its buffer sizes and the records
// of the Intel HEX key transfer. CmdReceiver runs the receive loop; what arrives is an AT line, a
// log-control line, a binary factory frame or part of a key transfer, and each kind has its own
// group of methods. The line buffers are static and the converted key image is global, so neither
// belongs to one instance.
enum {
    AT_LOG_BUF_SIZE = 102400,
    AT_UART_BUF_SIZE = 512,
    AT_CMD_LINE_SIZE = 1024,
    AT_MAC_ADDR_SIZE = 25,
    AT_DATA_BIN_SIZE = 8192,
    AT_HEX_LINE_DATA_MAX = 32,
};

// One decoded Intel HEX line.
struct HexLinData {
    uint8_t u8Data[AT_HEX_LINE_DATA_MAX];
    uint8_t u8ByteCount;
    uint32_t u32Address;
    // Intel HEX uses 0 for data, 1 for the end record and 4 for the upper half of a 32-bit
    // address.
    uint8_t u8RecordType;
};

// Conversion record of ConvertHexToBin; the second field receives the load
// address of the data record converted.
struct HexToBinData {
    uint32_t u32Reserved0;
    uint32_t u32StartAddress;
    uint32_t u32Reserved2;
};

// The converted key image of the last Intel HEX transfer.
extern ZZ_EXPORT uint8_t btDataBin[AT_DATA_BIN_SIZE];
extern ZZ_EXPORT uint16_t u16DataBinLen;

class ZZ_EXPORT AT_CmdManager {
public:
    static AT_CmdManager* GetInstance();
    static void ReleaseInstance();

    // Virtual operations, in their fixed slot order.
    virtual void WriteLog(const char* pText, bool bFlag = false);
    virtual void FlushLog();
    // The attribute counts the implicit this as argument 1, so the format is argument 2 and the
    // checked values start at 3.
    virtual void Log(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    virtual void DisplayCountry(MEMBER_COUNTRY eCountry);
    virtual void DisplayLanguage(MEMBER_LANGUAGE eLanguage);
    virtual BOOL SendIRKey(U8 u8KeyCode, U8 u8Second);
    // The destructor is part of the slot order too: moving it would shift CreateTestSuiteManager
    // and CmdReceiver in the virtual table.
    virtual ~AT_CmdManager();
    virtual AT_TestSuiteManager* CreateTestSuiteManager();
    // Blocks its caller until the stop byte or the release request ends the loop. The request is
    // looked at once per pass, so a loop waiting for input notices it when a byte wakes it.
    virtual void CmdReceiver();

    void Start();
    int StartRecvThread();
    // Static because pthread_create takes a plain function pointer; an object can reach it only
    // through pArg.
    static void* autoTestCmdRecvThread(void* pArg);
    void CmdBufferReset();

    // Receive loop and text command dispatch.
    int MainCmdHandler(unsigned char* pLine, unsigned int u32Length);

    // Responses and console log.
    void ResponseStart();
    void ResponseAck();
    void ResponseATStatus(bool bResult);
    void ResponseUART(char* pText, UART_Status eStatus);
    void ConsolePutc(U8 u8Byte);
    void SetATCmdInfo(U8 u8Info);
    float WaitForExecution();
    uint32_t GetSystemTime();

    // AT command parser.
    int CmdParser(AT_CMD* pCmd, U8 u8Length);

    // Log control commands.
    bool IsLogControlCmd();
    int LogControlCmdParser(unsigned char* pLine, U16 u16Length);

    // Factory frames.
    bool IsFactoryCmd();
    int FactoryCmdParser(FACTORY_CMD* pCmd, U16 u16Length);
    int FactoryCmdHandler(unsigned char* pFrame, unsigned int u32Length);
    int CKCheckSumForPC2TV(unsigned char* pFrame, FACTORY_CMD* pCmd);
    int CKCheckSumForTV2PC(unsigned char* pFrame, FACTORY_CMD* pCmd);
    U8 Cmd2Hex(U8 u8High, U8 u8Low);
    bool MappingIRFactoryCmd(FACTORY_CMD* pCmd);

    // Intel HEX key transfer.
    int ConvertHexToBin(const char* pText, HexToBinData* pData);
    void WriteDate2BinFile();
    int ChecksumForIntelHEXFormat(U8 u8Length);
    int GetLine(const char* pText, char* pOut);
    U8 GetFirstByte(const char* pText);
    int GetHexLineData(const char* pLine, HexLinData* pData);
    U8 GetHexValue(char c);

    // Key store readers and removal.
    void RemountCIPlus();
    void FactoryGetMACAddress();
    void GetPVRId();
    void GetCIPlusSerialNumber();
    void GetCIPlusHostID();
    void GetHDCP20_ReceiveID(char* pOut);
    void GetHDCP20();
    void GetWidevineDeviceID();
    void GetNetflixESN();
    void GetDHCP_IP();

    AT_TestSuiteManager* m_pTestSuiteManager;
    uint32_t m_u32LogLen;
    // Stored inside the object, which makes every manager larger than 100 KB and a poor fit for a
    // thread's stack.
    char m_LogBuf[AT_LOG_BUF_SIZE];
    char* m_pPVRId;
    char* m_pCIPlusSerial;
    char* m_pCIPlusHostId;
    char* m_pHDCP2Id;
    char* m_pWidevineId;
    char* m_pNetflixESN;
    char m_UartBuf[AT_UART_BUF_SIZE];
    U8 m_bWriteMac;
    U8 m_bWriteCip;
    U8 m_bWriteHc2;
    U8 m_bWriteDip;
    U8 m_bWriteWdv;
    U8 m_bWriteNfx;
    U8 m_bHDCP2KeyValid;
    char m_MacAddr[AT_MAC_ADDR_SIZE];
    U8 m_u8ATCmdInfo;
    U8 m_bABSReset;
    U8 m_bStarted;
    U8 m_bHexLine32;
    U8 m_bHexLineSizeKnown;
    pthread_t m_RecvThread;
    U8 m_bHexFileOpen;
    uint16_t m_u16HexAddr;

    static AT_CmdManager* m_instance;
    static unsigned char m_CmdLine[AT_CMD_LINE_SIZE];
    static unsigned char m_tmpCmdLine[AT_CMD_LINE_SIZE];
    // Eight bits wide, so a count kept here wraps at 256: 300 would read back as 44.
    static U8 m_ReceivedBytes;

protected:
    AT_CmdManager();

private:
    // Copying is closed off because a copy would share the raw pointers above with its source.
    AT_CmdManager(const AT_CmdManager&);
    AT_CmdManager& operator=(const AT_CmdManager&);
};

#endif
