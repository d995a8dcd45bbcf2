// forkpty's header, which each system puts elsewhere. Included as "pty.h",
// this file comes first; the system's own is then <pty.h> on Linux (so tests/
// must stay off the include path, or that <pty.h> would be this file again).
#ifndef VELMORAST_TESTS_PTY_H
#define VELMORAST_TESTS_PTY_H

#if defined(__APPLE__) || defined(__NetBSD__) || defined(__OpenBSD__)
#include <util.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <libutil.h>
#else
#include <pty.h>
#endif

#endif
