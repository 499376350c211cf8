// The process entry.
#include "lib/run.h"

int main(int argc, char** argv) { return tavik::run(argc, argv); }
