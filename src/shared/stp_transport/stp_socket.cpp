// STP transport: connection set-up, the POSIX socket operations with their
// failure texts, and peer and local addresses.

#include "stp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gen_host.h"
#include "gen_init.h"
#include "gen_str.h"
#include "stp_transport.h"

// ---------------------------------------------------------------------------
// Error numbers and texts

namespace {

// One error number with its two complete texts. They are string literals, so the pointers handed
// out stay valid and are not to be freed.
struct ErrorWord {
  int wsa;
  const char* write;
  const char* read;
};

// Adjacent literals are joined at compile time: 10054 gets "[handleWrite]: Virtual circuit reset"
// as its write text, with no formatting at run time.
#define STP_ERR(n, word) \
  {n, "[handleWrite]: " word, "[handleRead] read failed, closing connection, caused by: " word}

// Numbers that stp_errno_to_wsa can return but that have no row here, such as 10048 and 10061, end
// up with the general text of the lookup functions.
const ErrorWord kErrorWords[] = {
    STP_ERR(10004, "Call cancelled"),
    STP_ERR(10013, "Cannot broadcast"),
    STP_ERR(10014, "Page fault"),
    STP_ERR(10022, "Socket is not bound"),
    STP_ERR(10035, "Call would block"),
    STP_ERR(10036, "Call in progress"),
    STP_ERR(10038, "Not a valid socket"),
    STP_ERR(10040, "Too big for message-type socket"),
    STP_ERR(10045, "Operation not supported"),
    STP_ERR(10050, "Network subsystem has failed"),
    STP_ERR(10052, "Keep-alive failed"),
    STP_ERR(10053, "Virtual circuit terminated"),
    STP_ERR(10054, "Virtual circuit reset"),
    STP_ERR(10055, "No buffer space is available"),
    STP_ERR(10057, "Not connected"),
    STP_ERR(10058, "The socket has been shut down"),
    STP_ERR(10060, "Low-level timeout failure"),
    STP_ERR(10065, "Host unreachable"),
    STP_ERR(10093, "WSA not initialized"),
};
#undef STP_ERR

const ErrorWord* findWord(int wsa) {
  for (const ErrorWord& w : kErrorWords)
    if (w.wsa == wsa) return &w;
  return nullptr;
}

// Never hands out descriptor 0 (or 1, 2): a descriptor below 3 is moved up
// so that -1 stays the one failure value and stdio is never mistaken for a
// socket.
int keepAboveStdio(int fd) {
  if (fd >= 0 && fd < 3) {
    // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 upwards, so a socket that landed on
    // 0 because stdin was closed might become 3. If it fails, the -1 is returned and callers see
    // an ordinary failure.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
  }
  return fd;
}

void setSocketOptions(int fd) {
  // Failures of these options are ignored, as the socket works without them. TCP_NODELAY sends
  // small packets at once instead of holding them back to be merged.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void setNonBlocking(int fd) {
  // The current flags are read first so that O_NONBLOCK is added without clearing others.
  // Close-on-exec belongs to the descriptor, not to the open file, and so needs its own call.
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void setStatus(STPStatus* st, uint32_t code, const char* text) {
  // Callers of the static operations may pass a null status and rely on the return value alone.
  if (st) st->set(code, text);
}

}  // namespace

int stp_errno_to_wsa(int err) {
  switch (err) {
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    // Where EWOULDBLOCK equals EAGAIN, as on Linux, a second case label would not compile, hence
    // the guard around the next one.
    case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return 10035;
#endif
    case EINPROGRESS:
    case EALREADY: return 10036;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EMSGSIZE: return 10040;
    case EOPNOTSUPP: return 10045;
    case EADDRINUSE: return 10048;
    case ENETDOWN: return 10050;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ENOTCONN: return 10057;
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    // Zero means no mapping; closeSocket then prints the raw errno, and the text lookups fall back
    // to their general wording.
    default: return 0;
  }
}

bool stp_errno_would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

const char* stp_write_error_text(int wsa) {
  const ErrorWord* w = findWord(wsa);
  return w ? w->write : "[handleWrite]: write failed";
}

const char* stp_read_error_text(int wsa) {
  const ErrorWord* w = findWord(wsa);
  return w ? w->read
           : "[handleRead] read failed, closing connection, caused by: Unknown error type";
}

void stp_print_error(const char* format, ...) {
  const char* prog = gen_getprogname();
  // Flushing stdout first keeps earlier normal output ahead of the error when both streams go to
  // the same place. No newline is added, so the format has to bring its own.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", prog ? prog : "");
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------
// Static socket operations

int STPTransport::connectToServer(const char* host, int port, STPStatus* st) {
  setStatus(st, 0, "");
  struct in_addr addr;
  // A numeric address is used directly, and only other names reach the resolver. A null host skips
  // both and is reported as unresolvable.
  if (!host || ::inet_pton(AF_INET, host, &addr) != 1) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (!host || ::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
      if (res) ::freeaddrinfo(res);
      setStatus(st, 1, "[connectToServer]: Unable to resolve host");
      return -1;
    }
    // The first result is taken and copied before the list is freed. The cast holds because the
    // hints ask for AF_INET only.
    addr = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
  }
  int fd = keepAboveStdio(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0) {
    setStatus(st, 1, "[ConnectToServer]: connection failed");
    return -1;
  }
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr = addr;
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // errno is read before close, which could overwrite it.
    int wsa = stp_errno_to_wsa(errno);
    ::close(fd);
    if (wsa == 10048) setStatus(st, 1, "[ConnectToServer]: address in use");
    else if (wsa == 10061) setStatus(st, 1, "[ConnectToServer]: connection refused");
    else setStatus(st, 1, "[ConnectToServer]: connection failed");
    return -1;
  }
  // Non-blocking mode is set only now: connect above is meant to block, so that its result is
  // final and not "in progress".
  setNonBlocking(fd);
  setSocketOptions(fd);
  return fd;
}

int STPTransport::getListenSocket(int port, STPStatus* st, bool loopbackOnly) {
  setStatus(st, 0, "");
  int fd = keepAboveStdio(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0) {
    setStatus(st, 1, "[STPTransport::getListenSocket]: Could not create listen socket");
    return -1;
  }
  // SO_REUSEADDR has to be set before bind to have an effect; it lets a restarted server take its
  // port while old connections are still in TIME_WAIT.
  setSocketOptions(fd);
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(fd);
    setStatus(st, 1, "[STPTransport::getListenSocket]: Could not bind to port.");
    return -1;
  }
  if (::listen(fd, 5) < 0) {
    ::close(fd);
    setStatus(st, 1, "[STPTransport::getListenSocket]: Could not listen on socket");
    return -1;
  }
  return fd;
}

int STPTransport::getListenSocketAnyPort(int* port, STPStatus* st,
                                         bool loopbackOnly) {
  // Port 0 lets the system choose a free port; getsockname then finds out which one it was.
  int fd = getListenSocket(0, st, loopbackOnly);
  if (fd < 0) return -1;
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) < 0) {
    setStatus(st, 1, "[STPTransport::getListenSocket] Failed to getsockname.");
    return fd;
  }
  if (port) *port = ntohs(sa.sin_port);
  return fd;
}

int STPTransport::acceptClient(int listenSocket, bool closeListener,
                               STPStatus* st) {
  setStatus(st, 0, "");
  int fd;
  do {
    // The new socket does not inherit these flags from the listener on Linux, so they are
    // requested here.
    fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  fd = keepAboveStdio(fd);
  if (fd < 0) {
    setStatus(st, 1, "[acceptClient]: Could not accept");
    return -1;
  }
  setNonBlocking(fd);
  // The listener is closed only once a client has been accepted. It has no connection of its own
  // to shut down, hence true for noShutdown.
  if (closeListener) closeSocket(listenSocket, true);
  setSocketOptions(fd);
  return fd;
}

void STPTransport::closeSocket(int fd, bool noShutdown) {
  // shutdown ends the connection for every holder of the socket, whereas close only gives up this
  // descriptor. noShutdown is therefore the choice when another process or a duplicate goes on
  // using the connection.
  if (!noShutdown && ::shutdown(fd, SHUT_RDWR) < 0) {
    int wsa = stp_errno_to_wsa(errno);
    // These numbers mean the connection is already gone or was never made, which is normal while
    // closing, so they are not printed.
    if (wsa != 10057 && wsa != 10054 && wsa != 10053 && wsa != 10052 &&
        wsa != 10022)
      stp_print_error("shutdown of socket %d failed with error: %d\n", fd,
                      wsa ? wsa : errno);
  }
  // A failed close is reported but not repeated: Linux has released the descriptor even then, and
  // a second close could hit an unrelated file that has reused the number.
  if (::close(fd) < 0) {
    int wsa = stp_errno_to_wsa(errno);
    stp_print_error("close of socket %d failed with error: %d\n", fd,
                    wsa ? wsa : errno);
  }
}

void STPTransport::closeSocketNoShutdown(int fd, STPStatus* st) {
  setStatus(st, 0, "");
  closeSocket(fd, true);
}

// ---------------------------------------------------------------------------
// Connection set-up

bool STPTransport::connect(const char* host, int port, STPStatus* out) {
  // A transport is either connected or listening, not both; the set-up methods refuse with code 3
  // before touching any state.
  if (connected) {
    report(out, 3, "[connect]: Already connected");
    return false;
  }
  if (listening) {
    report(out, 3, "[connect]: Already listening as server");
    return false;
  }
  int fd = connectToServer(host, port, status);
  // Fields change only on success, so after a failed attempt connect can be called again.
  if (fd >= 0) {
    socket = fd;
    connected = 1;
  }
  copyStatus(out);
  return fd >= 0;
}

bool STPTransport::listen(int port, RetryHandler* retryHandler, STPStatus* out) {
  if (connected) {
    report(out, 3, "[listen]: Already connected");
    return false;
  }
  if (listening) {
    report(out, 3, "[listen]: Already listening as server");
    return false;
  }
  int fd = getListenSocket(port, status, false);
  bool ok = false;
  // Passing true closes the listener with the first accepted client, so this call serves a single
  // connection.
  if (fd >= 0) ok = listenOnFD(fd, true, retryHandler, status);
  copyStatus(out);
  return ok;
}

bool STPTransport::startListenOnFD(int fd, STPStatus* out) {
  if (connected) {
    report(out, 3, "[startListenOnFD]: Already connected");
    return false;
  }
  if (listening) {
    report(out, 3, "[startListenOnFD]: Already listening as server");
    return false;
  }
  status->clear();
  // The descriptor must already be bound and listening, as getListenSocket returns it; nothing
  // here checks that.
  listening = 1;
  listenSocket = fd;
  // Cleared so that readiness noted for an earlier listener cannot trigger an accept on this one.
  acceptPending = 0;
  copyStatus(out);
  return true;
}

bool STPTransport::listenOnFD(int fd, bool closeListener,
                              RetryHandler* retryHandler, STPStatus* out) {
  if (!startListenOnFD(fd, out)) return false;
  bool accepted = false;
  if (retryHandler) retryHandler->start();
  for (;;) {
    if (retryHandler) retryHandler->waitStep();
    else serviceOnce(10000, nullptr);
    // With nothing pending, tryAccept returns false and leaves the status ok, which sends the loop
    // round again. An error or an accepted client ends it.
    if (status->ok()) accepted = tryAccept(closeListener, nullptr);
    if (accepted || !status->ok()) break;
    if (retryHandler && !retryHandler->retryOp()) break;
  }
  if (retryHandler) retryHandler->finish();
  // A timeout leaves listening set and the listener open.
  if (!accepted && status->ok())
    status->set(7, "[listenOnFD]: timed out waiting for client");
  copyStatus(out);
  return accepted;
}

bool STPTransport::tryAccept(bool closeListener, STPStatus* out) {
  if (connected) {
    report(out, 3, "[tryAccept]: Already connected");
    return false;
  }
  if (!listening) {
    report(out, 3, "[tryAccept]: Not listening as server");
    return false;
  }
  // The listener is in blocking mode when it comes from getListenSocket, so accepting without a
  // pending client could stall the caller.
  if (!acceptPending) {
    copyStatus(out);
    return false;
  }
  int fd = acceptClient(listenSocket, closeListener, status);
  acceptPending = 0;
  // Must come before bindFD, which refuses a transport that is still listening.
  listening = 0;
  if (closeListener) listenSocket = -1;
  bool ok = false;
  if (fd >= 0) ok = bindFD(fd, status);
  copyStatus(out);
  return ok;
}

bool STPTransport::bindFD(int fd, STPStatus* out) {
  if (connected) {
    report(out, 3, "[bindFD]: Already bound");
    return false;
  }
  if (listening) {
    report(out, 3, "[bindFD]: Already listening");
    return false;
  }
  status->clear();
  // From here on the transport uses fd as its own socket; connected tells the other methods that
  // the field is valid.
  socket = fd;
  connected = 1;
  copyStatus(out);
  return true;
}

void STPTransport::serveOneClient(int port, STPStatus* out) {
  // Without a handler the wait for a client has no time limit. If listen fails, the status is no
  // longer ok and the loop below does not run.
  listen(port, nullptr, status);
  while (status->ok() && connected) serviceOnce(10000, nullptr);
  copyStatus(out);
}

// ---------------------------------------------------------------------------
// Addresses

const char* STPTransport::getPeerAddress(bool useCache) {
  // An in-process peer has no socket to ask, so there is no address to give.
  if (!connected || sharedObject) return nullptr;
  // An empty buffer means nothing is cached yet. Without useCache the system is asked again and
  // the buffer overwritten, which also changes the text behind pointers returned earlier.
  if (useCache && peerAddress[0]) return peerAddress;
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getpeername(socket, reinterpret_cast<struct sockaddr*>(&sa), &len) < 0 ||
      sa.sin_family != AF_INET)
    return nullptr;
  if (!::inet_ntop(AF_INET, &sa.sin_addr, peerAddress, sizeof peerAddress))
    return nullptr;
  return peerAddress;
}

const char* STPTransport::getLocalAddress(bool useCache) {
  if (!connected || sharedObject) return nullptr;
  // Same caching rule as for the peer address, with a buffer of its own.
  if (useCache && localAddress[0]) return localAddress;
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(socket, reinterpret_cast<struct sockaddr*>(&sa), &len) < 0 ||
      sa.sin_family != AF_INET)
    return nullptr;
  if (!::inet_ntop(AF_INET, &sa.sin_addr, localAddress, sizeof localAddress))
    return nullptr;
  return localAddress;
}

namespace {

// Only digits and dots, exactly three dots, not ending in a dot, no digit
// run above 255.
bool isDottedQuad(const char* s) {
  int dots = 0, value = 0, digits = 0;
  for (const char* p = s; *p; p++) {
    if (*p == '.') {
      // Catches a leading dot and two in a row: "1..2.3" fails at its second dot.
      if (digits == 0) return false;
      dots++;
      value = digits = 0;
    } else if (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      // Checked at each digit, so value cannot overflow on long input: "256" fails when 25 becomes
      // 256, and "0001" fails at its fourth digit.
      if (++digits > 3 || value > 255) return false;
    } else {
      return false;
    }
  }
  // The last number has no dot after it, so its digits are checked here; "1.2.3." is refused.
  return dots == 3 && digits > 0;
}

}  // namespace

const char* STPTransport::getPeerHostName(bool useCache) {
  const char* address = getPeerAddress(useCache);
  if (!address) return nullptr;
  // The address is fetched first so that a cached name is not returned once the connection is
  // gone.
  if (useCache && peerHostName[0]) return peerHostName;
  // A peer on another machine is named by its address; no reverse lookup is made.
  if (!gen_strequal(address, "127.0.0.1") && !gen_strequal(address, "localhost")) {
    std::snprintf(peerHostName, sizeof peerHostName, "%s", address);
    return peerHostName;
  }
  // A loopback peer runs on this machine, so the machine's own name stands in for 127.0.0.1.
  const char* name = gen_gethostname(useCache ? 1 : 0);
  // Stored beforehand, so the buffer holds a usable answer if no host name is available.
  std::snprintf(peerHostName, sizeof peerHostName, "%s", address);
  if (!name) return peerHostName;
  if (isDottedQuad(name)) return name;
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  // A name that does not resolve is returned as it is; otherwise the result is the numeric text of
  // its first IPv4 address.
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) {
    if (res) ::freeaddrinfo(res);
    return name;
  }
  ::inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr,
              peerHostName, sizeof peerHostName);
  ::freeaddrinfo(res);
  return peerHostName;
}
