/*
 * Hands the command-line arguments to run_program and returns its result as the process exit
 * status.
 */
#include "app/program.hpp"

int main(int argc, char** argv) { return run_program(argc, argv); }
