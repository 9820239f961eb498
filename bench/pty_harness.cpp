// The benchmark drives its programs through the end-to-end tests' harness.
#include "../tests/e2e/pty_session.cpp"
