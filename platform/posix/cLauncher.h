#pragma once

// The launcher that `snipvault` is on Linux: a second start only has to ask the running copy to
// show its window, and the full program's start (82 shared libraries mapped before main) costs
// more than that whole request. The launcher links no Qt: it asks, and when no copy answers it
// becomes the full program with the same arguments. The full program still claims the instance
// itself, so two launchers started at once cannot both end up running.

#include <string>

namespace snipvault {

// The local socket a running copy named pName listens on: in $XDG_RUNTIME_DIR, else in
// <temporary folder>/runtime-<user>, where Qt's runtime folder lies.
std::string InstanceSocketPath(const std::string& pName);

// Sends the running copy behind pSocketPath the request to show its window and waits up to
// pTimeoutMs for its answer. True only when a process of this user answered; false for a missing
// or stale socket, another user's socket, or no answer in time.
bool AskRunningInstanceToShow(const std::string& pSocketPath, int pTimeoutMs);

// The whole launcher: answers 0 when a running copy showed its window; otherwise replaces this
// process by pProgram with pArgv (argv[0] kept) and only returns, with 127 and a message on
// standard error, when that failed.
int RunLauncher(const std::string& pProgram, char** pArgv);

// pProgram relative to the folder of this process's executable.
std::string BesideOwnExecutable(const std::string& pRelative);

} // namespace snipvault
