// Compiled with the include folders the target tracker gives its users (test
// tracker.private_headers): the public header is found,
#include "tracker/tracker.h"

// and a private header of the library (src/) is not.
#include "geometry.h"
