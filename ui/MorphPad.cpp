#include "MorphPad.h"
