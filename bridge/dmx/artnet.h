// The Art-Net receiver: ArtDmx on UDP 6454.
#pragma once

void listenArtNet();
