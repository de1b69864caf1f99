#include "hostio.h"
// (being written)
