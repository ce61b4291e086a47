// Paths on Windows: the program carries every path as UTF-8, and every call
// of the system takes it through here, as UTF-16 for the wide functions,
// in the \\?\ form when it is too long for the classic limit. On Linux a
// path is handed to the system as it is.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace widepath {

#if defined(_WIN32)
// UTF-8 to UTF-16 and back; an ill-formed sequence becomes U+FFFD.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);
// The form a wide file function takes: the path itself, or, when it is
// longer than the classic limit allows, its full form behind \\?\ (which
// also lifts the limit where no manifest can, inside a host program).
std::wstring forSystem(const std::string& utf8);
// The program's arguments as the user typed them, in UTF-8, whatever the
// ANSI code page.
std::vector<std::string> commandLine();
// A console the program writes to shows its UTF-8 text as such until the
// program ends; the console's own code page is given back at exit.
void consoleInUtf8();
// The file of a loaded module (nullptr: the program), in UTF-8; "" when the
// system does not say.
std::string moduleFile(void* module);
// The system's text for an error code (GetLastError, WSAGetLastError), in
// the user's language, without the final full stop; "system error N" when
// it has none.
std::string systemMessage(unsigned long code);
#endif

// fopen for a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);
// A UTF-8 path for std::filesystem's queries and changes (on Windows in the
// form for the system; a std::filesystem::path made from a std::string
// would take it in the ANSI code page).
std::filesystem::path fsPath(const std::string& path);
// A path's text in UTF-8, and its folder (parent_path) as text.
std::string textOf(const std::filesystem::path& path);
std::string parentOf(const std::string& path);

}  // namespace widepath
