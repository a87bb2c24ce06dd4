#include "service/pSigPipe.h"

namespace snipvault {

// Windows raises no signal for a write to a closed socket.
void IgnoreSigPipe() { }

} // namespace snipvault
