#include "lib.h"

int main(int argc, char** argv) { return vyx::run_desktop(argc, argv); }
