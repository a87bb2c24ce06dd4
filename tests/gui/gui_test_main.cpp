// Main of the widget tests: the program's own application object, so that its top-level error
// report is in force.

#include "gui_main.h"

#include "app/cSnipvaultApplication.h"

int main(int argc, char** argv)
{
    return snipvault::test::RunGuiTests<snipvault::TSnipvaultApplication>(argc, argv);
}
