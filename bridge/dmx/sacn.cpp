#include "dmx/sacn.h"

// Not built yet: the bridge receives no sACN.
void listenSACN() {}
