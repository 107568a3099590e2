#pragma once
// Read into CivetWeb's source ahead of it (a compile option): its poll() is this one, on WSAPoll.
struct pollfd;
#ifdef __cplusplus
extern "C" {
#endif
int qv_wsa_poll(struct pollfd* fds, unsigned int count, int timeoutMs);
#ifdef __cplusplus
}
#endif
