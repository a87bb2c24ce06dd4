/*
 * Ignores SIGPIPE, so writes to a closed socket return errors instead.
 */
#include "service/pSigPipe.h"

#include <csignal>

namespace snipvault {

void IgnoreSigPipe() { std::signal(SIGPIPE, SIG_IGN); }

} // namespace snipvault
