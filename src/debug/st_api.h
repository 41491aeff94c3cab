// The symbol-table library's public operations, gathered in one header.
#pragma once

#include "st_message.h"
#include "st_model.h"
#include "st_strutil.h"
