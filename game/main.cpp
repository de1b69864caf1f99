// (being written)
#include "bullet.h"
#include "steine.h"
