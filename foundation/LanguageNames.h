#pragma once
// English names of the user's language, as the vendor service knows them.
#include <string>

#include "platform/Types.h"

// English name of the user's language, "unknow" when the locale has no name in the table.
void GetSystemLanguageName(CStringW& out);
// The language name of one locale text such as "de_AT.UTF-8" (exposed for tests).
CStringW LanguageNameForLocale(const std::string& locale);
