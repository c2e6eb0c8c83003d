#include "uplink/sender.h"

// Not built yet: nothing is posted.
void sender() {}
