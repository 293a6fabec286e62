// The registry that routes each parsed AT command to the suite of its type.
#ifndef ZUZUZIZEZAZ_AT_TESTSUITEMANAGER_H
#define ZUZUZIZEZAZ_AT_TESTSUITEMANAGER_H

#include <stddef.h>

#include <map>

#include "AT_CMD.h"
#include "AT_Types.h"
#include "TestSuite.h"

class ZZ_EXPORT AT_TestSuiteManager {
public:
    static AT_TestSuiteManager* GetInstance();
    static void ReleaseInstance();

    virtual void SetupAllTestSuite();
    virtual ~AT_TestSuiteManager();

    // Takes ownership of pSuite. True when the type had no entry yet.
    bool SetTestSuite(EN_AUTO_TEST_CMD_TYPE eType, TestSuite* pSuite);
    TestSuite* GetTestSuite(EN_AUTO_TEST_CMD_TYPE eType);
    bool ProcessATCommand(AT_CMD cmd);

    // Number of entries, for hosts and tests that inspect the registry.
    size_t GetTestSuiteCount() const { return m_TestSuiteMap.size(); }

protected:
    AT_TestSuiteManager();

private:
    static AT_TestSuiteManager* m_instance;
    std::map<EN_AUTO_TEST_CMD_TYPE, TestSuite*> m_TestSuiteMap;
};

#endif
