// Main of the widget tests that prove errors end at the edge of each handler: a plain
// application object without the program's last line of defence, so that an error leaving a
// handler fails the test instead of being reported there.

#include "gui_main.h"

#include <QApplication>

int main(int argc, char** argv) { return snipvault::test::RunGuiTests<QApplication>(argc, argv); }
