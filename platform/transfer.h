// A transfer is the time a squadron file is open for a load or a save, from
// its open to its close. A request to end the program that arrives meanwhile
// (a termination signal, a console close event) is held and carried out when
// the last open transfer is over, so that no file is left half written.
//
// The file layer marks the transfers; the backend that receives the requests
// asks whether to hold one and says how a held one is carried out. Nothing
// here calls the operating system.
#pragma once

// Around every open file (they may nest: a save holds both of a squadron's
// files at once). The end of the outermost one carries out a held request.
void transfer_begin();
void transfer_end();

// For the backend's handler, safe inside a signal handler: while a transfer
// is open the request is held (the last one wins) and true is returned; at
// other times false, and the handler carries it out itself.
bool transfer_hold(int request);

// A held request waits: a blocking wait inside a transfer (for another
// program's lock) gives up, so the request is carried out soon.
bool transfer_pending();

// How a held request is carried out; the backend sets it while it is in
// charge (nullptr: a held request is dropped).
using transfer_release_fn = void (*)(int request);
void transfer_on_release(transfer_release_fn release);
