/*
 * Hands the command line to runShell and returns its exit code.
 */
#include "ShellMain.h"

int main(int argc, char** argv) { return runShell(argc, argv); }
