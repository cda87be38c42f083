// The desktop program: everything happens in the shell's start-up routine.
#include "shell/run.hpp"

int main(int argc, char** argv) { tessoly::shell::run(argc, argv); }
