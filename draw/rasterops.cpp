#include "rasterops.h"
// (being written)
