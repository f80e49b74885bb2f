#pragma once
// Brings a SQLite file into line with a compiled-in schema script: missing tables, columns and
// indexes are added, other statements run; nothing is ever dropped.
#include <string>

// False when the script holds no usable statement (the file is then not touched); otherwise true
// once the whole script has been worked through, whatever single statements did.
bool SyncDatabaseSchema(const std::string& schema, const std::string& file);

// The text between the first `begin` and the next `end` (the rest when `end` does not follow);
// "" without `begin`; the whole text when either marker is empty.
std::string GetBetweenOrRest(const std::string& text, const std::string& begin, const std::string& end);
