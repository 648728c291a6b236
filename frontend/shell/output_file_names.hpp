#pragma once

// Names of the files the program writes (recordings, replays, screenshots,
// new scene collections and profiles), the per-user path wrappers, the
// on-screen check of saved window positions and printf-style formatting.

#include <cstdarg>
#include <cstddef>
#include <string>

#include <util/c99defs.h>
#include <util/config-file.h>

class QRect;

int GetConfigPath(char *path, size_t size, const char *name);
char *GetConfigPathPtr(const char *name);
int GetProgramDataPath(char *path, size_t size, const char *name);
char *GetProgramDataPathPtr(const char *name);

// The engine's formatted file name: date and time expanded, "." and the
// extension appended.
std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format);

// The format with a prefix put before its last path component and a suffix
// appended, each separated by a space; characters no file name may hold
// become "_", backslashes "/".
std::string GetFormatString(const char *format, const char *prefix, const char *suffix);

// Full path of the next output file in folder, or the empty text (after
// telling the user) when the folder is unusable. Folders named by the format
// are created below folder; the result never leaves folder.
std::string GetOutputFilename(const char *folder, const char *extension, bool noSpace, bool overwrite,
                              const char *format);

// The profile's output mode is advanced: [Output] "Mode" is "Advanced" in any
// case. Everything else is the simple mode, as the output handler is built.
bool AdvancedOutputMode(config_t *profile);

// path itself when no file has it, else the first free name with " (2)",
// " (3)" ... ("_2" ... with noSpace) before its extension.
std::string FreeFileName(const std::string &path, bool noSpace);

bool GetFileSafeName(const char *name, std::string &file);
// True when name, as read from a settings file, names one entry inside its
// folder and nothing else: not empty, not "." or "..", no "/" or "\\".
bool IsPlainEntryName(const char *name);
bool GetClosestUnusedFileName(std::string &path, const char *extension);
bool GetUnusedSceneCollectionFile(const std::string &name, std::string &file);

bool WindowPositionValid(QRect rect);

std::string strprintf(const char *format, ...) PRINTFATTR(1, 2);
std::string vstrprintf(const char *format, va_list args);
