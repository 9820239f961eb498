// Fault injection into the file layer, for tests. Every call the layer
// makes to the system on a file, for the game folder's streams and for the
// program's own folder alike (open, status, mode change or folder made,
// lock, read, write, flush to disk, close, rename, cutting back, removal),
// is counted from the moment a plan is armed;
// the plan fails the nth of them with an error number, or lets the nth read
// or write move only half of its bytes, and may run a hook before each call
// (a test sends a signal there, changes the file, or ends the process).
// Unarmed, the layer calls the system directly.
#pragma once

enum class file_call { open, status, control, lock, read, write, sync, close, rename, truncate, remove };

const char* file_call_name(file_call call);

struct file_fault_plan {
    long fail_call = 0; // 1 for the first call after arming; 0: no fault
    int error = 0;      // the error the failed call reports; 0: a read or
                        // write moves half its bytes (any other call: EIO)
    // Runs before call n, made on the file of that name (as asked for);
    // a result other than 0 fails the call with that error.
    int (*before_call)(long n, file_call call, const char* file, void* ctx) = nullptr;
    void* ctx = nullptr;
};

void file_faults_arm(const file_fault_plan& plan);
void file_faults_disarm();
long file_faults_calls(); // calls made since the plan was armed

// The printer's calls have a plan of their own, judged by the same rule but
// counted apart, so that the squadron files' counts stay as they are: every
// call the printer makes
// to the system for a page (open, write, flush to disk, status, cutting a
// failed append back, close, starting a command, waiting for it to end) is
// counted from the moment the plan is armed.
enum class printer_call { open, write, sync, status, truncate, close, start, wait };

const char* printer_call_name(printer_call call);

struct printer_fault_plan {
    long fail_call = 0; // 1 for the first call after arming; 0: no fault
    int error = 0;      // the error the failed call reports; 0: a write
                        // moves half its bytes (any other call: EIO)
    // Runs before call n; a result other than 0 fails the call with that
    // error.
    int (*before_call)(long n, printer_call call, void* ctx) = nullptr;
    void* ctx = nullptr;
    // The time a printer has to take a page and a command to end after it;
    // 0: the usual limits.
    int time_limit_ms = 0;
};

void printer_faults_arm(const printer_fault_plan& plan);
void printer_faults_disarm();
long printer_faults_calls(); // calls made since the plan was armed
