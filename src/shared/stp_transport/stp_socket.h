// The POSIX socket layer under the transport: errno values mapped to the
// error numbers whose words name failures in the transport's status texts.
#pragma once

// The error number of an errno value (0 when it has none).
int stp_errno_to_wsa(int err);
// Would-block and interrupted calls are steps with nothing to do: a signal
// may interrupt send and recv at any time here.
bool stp_errno_would_block(int err);
// "[handleWrite]: <word>" and "[handleRead] read failed, closing
// connection, caused by: <word>" for an error number.
const char* stp_write_error_text(int wsa);
const char* stp_read_error_text(int wsa);
