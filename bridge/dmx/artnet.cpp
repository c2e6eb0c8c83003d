#include "dmx/artnet.h"

// Not built yet: the bridge receives no Art-Net.
void listenArtNet() {}
