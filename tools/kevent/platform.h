// What kevent needs of Linux itself, outside the platform layer: where the program and the
// modules and tools beside it are, which state root is in use, and running another tool.
#pragma once

#include <vector>

#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

// The first of pszFolders (":"-separated, relative to this program's folder) that holds a file
// named pszName, as a canonical path; empty when none does.
CQWString FindBesideProgram(const char* pszFolders, LPCWSTR pszName);

// The state root qcompat uses and how it was chosen: "/x (QCOMPAT_ROOT)", or the per-user default.
CQWString DescribeStateRoot();

// Runs the program with the arguments and this process's environment, standard input empty and
// standard error shared; what it wrote to standard output, UTF-8. False when it could not be
// started or did not exit with 0.
bool RunProgram(const CQWString& strProgram, const std::vector<CQWString>& args, std::string& output);

}  // namespace kevent
