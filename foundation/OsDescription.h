#pragma once
// The operating-system text every service request carries.
#include "platform/Types.h"

// "<product name>(<service pack>)(<language>)", "" when the system's name cannot be read.
void GetOsDescription(CStringW& out);
// The same, reading the product name from the given os-release file.
void GetOsDescriptionFrom(const char* osReleasePath, CStringW& out);
