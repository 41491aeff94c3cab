// The symbol-table library's public operations, gathered in one header.
#pragma once

#include "base/st_message.h"
#include "base/st_model.h"
#include "base/st_strutil.h"
