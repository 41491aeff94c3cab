// Descriptor-level reads and writes.
#include "gen_file.h"

#include <unistd.h>

#include "gen_out.h"

// Keeps the low 32 bits of count: 0x100000005 asks for 5 bytes, so compare the result with count.
int64_t gen_write(int fd, const void *buf, uint64_t count) {
  if (count > 0xFFFFFFFFu) {
    gen_error("gen_write(): count exceeds unsigned 32-bit range");
    count &= 0xFFFFFFFFu;
  }
  return int64_t(::write(fd, buf, size_t(count)));
}
