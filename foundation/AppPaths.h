#pragma once
// The program's folders: where the program and the user's documents are, the data folder below
// them with its "tmp" folder and main settings file, and the clean-up of what earlier runs left.
#include "platform/Types.h"

// The data folder's name below the documents folder; the product descriptor holds the same name.
inline constexpr const wchar_t* kDefaultProductFolderName = L"Telvanis";

// What preparing the folders achieved. Start-up goes on whatever it says: without a data folder
// the settings and cookie files simply cannot be kept.
struct AppPathsResult {
    bool inProgramFolder = false;  // no documents folder: the data lies beside the program
    bool dataFolderReady = false;  // the data folder exists
    bool tmpFolderReady = false;   // its "tmp" folder, for the engines' cookie files, exists
    bool mainFileReady = false;    // the main settings file exists and was brought up to its schema

    bool Ready() const { return dataFolderReady && tmpFolderReady && mainFileReady; }
};

// Fills the folders of g_AppContext and prepares the data folder and the main settings file.
// `productName` names the data folder below the documents folder.
AppPathsResult InitAppPaths(const CStringW& productName = kDefaultProductFolderName);
// The same with the two folders given (start-up passes the program's and the user's).
AppPathsResult PrepareAppPaths(const CStringW& exeDir, const CStringW& docsDir, const CStringW& productName);

// Folder of the running program file ("" when it cannot be read).
CStringW GetProgramFolder();
// The user's documents folder from the XDG user directories, else $HOME; "" when there is none.
CStringW GetDocumentsFolder();

// Earlier versions wrote the descriptor under this name beside the real one first.
inline constexpr const char* kUpdateFileTempSuffix = ".tmp";
// Removes from the data folder a descriptor left by an earlier run and the temporary files of
// saves that were killed there (the descriptor's included); nothing else.
void RemoveStaleUpdateDescriptor();

// Deletes every file whose name contains `pattern` in `folder` and below; with an empty pattern
// removes the whole tree and returns whether `folder` itself went. Never follows a symbolic link.
bool DeleteFilesRecursive(const wchar_t* folder, const wchar_t* pattern);
