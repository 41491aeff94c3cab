// The general support library in one include.
#pragma once

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_init.h"
#include "gen_file.h"
#include "gen_str.h"
#include "gen_conv.h"
#include "vorne.h"
#include "mt_vsprintf.h"
