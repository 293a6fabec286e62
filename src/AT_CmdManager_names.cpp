// Placeholder until the name tables land (being written): replace this whole file.
#include "AT_CmdManager.h"

void AT_CmdManager::DisplayCountry(MEMBER_COUNTRY /*eCountry*/) {}
void AT_CmdManager::DisplayLanguage(MEMBER_LANGUAGE /*eLanguage*/) {}
