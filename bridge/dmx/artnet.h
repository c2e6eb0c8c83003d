// The Art-Net receiver: ArtDmx on UDP 6454, and the answers to ArtPoll on the same socket.
#pragma once

void listenArtNet();
