// Process-wide start-up state of the general support library.
#pragma once

// The program name: NULL until the program is named (start-up or
// gen_setprogname).  Messages carry no program prefix while it is NULL.
const char *gen_getprogname(void);
// Replaces the program name with a copy of name (the old copy goes to the
// free hook); NULL clears it.
void gen_setprogname(const char *name);
