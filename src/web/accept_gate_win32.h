#pragma once
// Read into CivetWeb's source ahead of it (a compile option), as the poll() stand-in is: its accept() is this one,
// which asks the page server whether the peer may hold a connection before the connection is queued for one of the
// server's threads. A peer refused is reset at once, unanswered, and CivetWeb sees no connection at all.
#include <winsock2.h>

#ifdef __cplusplus
extern "C" {
#endif
SOCKET qv_accept(SOCKET listener, struct sockaddr* peer, int* length);
// The page server's say while it runs (none: every connection is taken); nonzero takes the connection.
typedef int (*qv_accept_judge)(const struct sockaddr* peer, void* context);
void qv_set_accept_judge(qv_accept_judge judge, void* context);
#ifdef __cplusplus
}
#endif

#ifndef QV_ACCEPT_KEEP_NAME
#define accept qv_accept
#endif
