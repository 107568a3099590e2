#pragma once
// Read into CivetWeb's source ahead of it (a compile option): its poll() is this one, on WSAPoll.
struct pollfd;
#ifdef __cplusplus
extern "C" {
#endif
int qv_wsa_poll(struct pollfd* fds, unsigned int count, int timeoutMs);
// From now on, this thread's waits end by `ms` milliseconds from now (0: no bound): a wait past it fails, as a
// broken connection would, so that a read of a request's body has a deadline of its own.
void qv_set_wait_deadline(unsigned int ms);
#ifdef __cplusplus
}
#endif
