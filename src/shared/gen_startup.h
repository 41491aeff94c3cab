// Start-up and shut-down of the general support library: the program's
// name and path, the socket layer, binary file mode, the feature switches,
// the trace buffer and the view-path mode.
//
// Linux notes: memory priority, socket start-up and binary file mode have
// no counterpart here and are no-ops (the socket start-up reports success,
// so shut-down still writes its socket-cleanup trace texts).  A relative
// program name takes the running executable's path (/proc/self/exe); in a
// library loaded by a host that is the host's path.
#pragma once

// Set once the calling thread's trace buffer has been obtained (or need
// not be); the in-process service entry sets it before start-up.
extern unsigned char gen_vorne_buffer_done;

// Start-up with the real argument vector: switch arguments are removed from
// argv and *argc; then, when VorneLogArgsOnStartup is on, the arguments are
// logged under "PROGRAM_ARGS".  May be called more than once; switches are
// initialised once per process.
void gen_init(int *argc, char **argv, int reserved, int vp_mode);
// Start-up with an argument vector of the one given name.
void gen_init_with_name(const char *name, int reserved, int vp_mode);
// Shut-down, once; trace texts under "indgeninit".
void gen_destruct(void);

// The full program path recorded by the last start-up (NULL before).
const char *gen_getprogpath(void);
// The socket layer's start-up result (0: success).
int gen_socket_startup_result(void);
// The text logged under "PROGRAM_ARGS": arguments joined by one space, those
// holding a space in double quotes.  A new string (free hook), NULL for no
// arguments.
char *gen_join_program_args(int argc, char *const *argv);
// Empty hook that receives the reserved start-up argument.
void gen_init_reserved(int reserved);
// The product-specific shut-down step (empty).
void gen_destruct_vek(void);
