// What the program keeps when it is ended from outside with work in memory:
// a hang-up, the terminal gone, SIGHUP or SIGTERM, the console window
// closed. The program says what to keep (its hooks); the backends call
// recovery_run just before they end the program that way. Nothing here
// calls the operating system.
#pragma once

using recovery_fn = void (*)();

// Run before each wait for a key, outside any handler: the program brings
// what it would keep up to date, so that the end hook only writes it.
void recovery_on_wait(recovery_fn prepare);
// Run once by recovery_run; it must be safe in a signal handler (no
// allocation, no lock wait: open, write, fsync, close).
void recovery_on_end(recovery_fn keep);

void recovery_wait(); // the console, before it waits for a key
void recovery_run();  // a backend, before it ends the program; once
