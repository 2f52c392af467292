#include "LaneGrid.h"
