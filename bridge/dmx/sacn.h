// The sACN (E1.31) receiver: UDP 5568, multicast group of the start-time universe and unicast.
#pragma once

void listenSACN();
