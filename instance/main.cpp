// zolvi-instance: a local server for zolvi's edge-function API, and the
// deploy target of a self-hosted stack.

#include "instance/program.hpp"

int main(int argc, char** argv) { return zolvi::instance::runInstance(argc, argv); }
