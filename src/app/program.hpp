#pragma once
// The program's entry: reads the command line, then opens the window.
int run_program(int argc, char** argv);
