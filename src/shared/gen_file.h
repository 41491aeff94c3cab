// Descriptor-level file operations.
#pragma once

#include <cstdint>

// The C library's write of count bytes; a count that does not fit in 32 bits
// is reported ("gen_write(): count exceeds unsigned 32-bit range") and only
// its low 32 bits are used.  Returns write's result.
int64_t gen_write(int fd, const void *buf, uint64_t count);
