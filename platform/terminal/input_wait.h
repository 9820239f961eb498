// The key loop's wait: for standard input or the wake pipe of the signal
// handlers, whichever is ready first.
#pragma once

// Waits up to timeout_ms (-1: without end) for a key on standard input or a
// wake of the signal handlers. Returns what poll() does: how many are
// ready, 0 at the timeout, -1 with errno on failure (EINTR at a signal);
// keys is set when standard input can be read (or has failed), woken when
// the wake pipe can. With select() where poll() cannot wait on a terminal
// (macOS), or where the build asks for it (WINGDESK_SELECT_WAIT).
int wait_for_input(int timeout_ms, bool& keys, bool& woken);
