// The uplink: posts frames to the show server.
#pragma once

void sender();
