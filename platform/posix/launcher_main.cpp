// Entry of the launcher `snipvault` (see cLauncher.h).

#include "platform/posix/cLauncher.h"

int main(int, char** argv)
{
    return snipvault::RunLauncher(snipvault::BesideOwnExecutable(SNIPVAULT_PROGRAM_RELATIVE), argv);
}
