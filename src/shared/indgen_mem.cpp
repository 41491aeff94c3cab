#include "gen_mem.h"
