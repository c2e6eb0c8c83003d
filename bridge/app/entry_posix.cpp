#include "app/app.h"
#include "common/install_layout.h"

// Only the first argument counts, as on Windows.
int main(int argc, char** argv) { return bridgeMain(argc >= 2 && argv[1] == sessionArg); }
