/*
 * Passes the command line to run_program and returns its answer as the exit code.
 */
#include "zolt/program/program_main.h"

int main(int argument_count, char** arguments) {
    return zolt::run_program(argument_count, arguments);
}
