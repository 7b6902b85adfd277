#pragma once

// The whole host application behind main().
int runShell(int argc, char** argv);
