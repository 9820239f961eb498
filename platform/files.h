// Binary file streams in the current directory. A file is only ever opened
// when it exists: mode "rb" reads, "r+b" reads and writes in place; nothing
// is created, truncated or renamed. When the exact name is missing the file
// is looked up case-insensitively (directories copied from DOS hold
// SQUAD0.SQF). Every failed seek, read, write or flush sets the stream's
// error state, which file_close reports, and the stream then does nothing
// more.
//
// While a stream is open it holds a record lock on its whole file, shared
// for "rb", exclusive for "r+b", so that two transfers of one file never
// interleave; a file system without locks is used without them. An open
// stream is a transfer: a request to end the program is held until its
// close (transfer.h).
//
// When another program holds a lock in the way, the open waits for it,
// trying again every LOCK_TURN_MS. Before each try it looks at a held
// request to end the program, which gives the wait up at once (the open
// fails with errno EINTR, and the end of the transfer carries the request
// out), and calls the lock-wait hook, which may give the wait up too
// (errno ECANCELED).
//
// Before that, a file that another program has open without sharing it (on
// Windows a virus scanner or a sync client may, for a moment) is tried
// again every SHARE_TURN_MS, SHARE_TURNS times at most, before the open
// counts as failed (errno EBUSY); a held request to end the program ends
// these tries at once too (errno EINTR).
#pragma once

#include <cstddef>
#include <string>

struct file_stream;

constexpr int LOCK_TURN_MS = 20;
constexpr int SHARE_TURN_MS = 50;
constexpr int SHARE_TURNS = 40; // two seconds

// The lock-wait hook: called between the tries of a wait with the
// milliseconds waited so far; false gives the wait up. When a wait in which
// it was called is over, however it ended, it is called once more with -1.
// The file layer neither draws nor reads keys: the program's hook does.
using file_lock_wait_fn = bool (*)(long waited_ms);
void file_on_lock_wait(file_lock_wait_fn hook); // nullptr: none

file_stream* file_open(const char* name, const char* mode); // nullptr on failure
bool file_seek(file_stream* fp, long offset);               // absolute offset
std::size_t file_read(void* buf, std::size_t size, std::size_t count, file_stream* fp);
std::size_t file_write(const void* buf, std::size_t size, std::size_t count, file_stream* fp);
long file_size(file_stream* fp); // -1 when unknown
bool file_error(const file_stream* fp);

// A span of the file moved in one piece: file_stage reads offsets
// from..to-1 in one go (false, and the stream failed, when the file does
// not hold them all); from then on reads and writes inside the span work on
// that copy, and any outside it fail. file_commit writes the whole span
// with one write call and flushes it to the disk; when the write or the
// flush fails it writes back the bytes the span held when it was staged,
// so the file stays as it was wherever the system allows it, and returns
// false. A span never committed is never written.
bool file_stage(file_stream* fp, long from, long to);
bool file_commit(file_stream* fp);

// A stream over bytes in memory that stand for offsets from..to-1 of a
// file, as a staged span with no file behind it: the squadron's codec reads
// and writes its spans in memory through it. Reads, and for the first form
// writes, inside the span work on the bytes; any outside it fail. Nothing
// is staged, committed or locked, no system call is made, and the bytes
// must outlive the stream; file_close ends it. nullptr only for no bytes
// or no span (from negative, to before from).
file_stream* file_memory(unsigned char* bytes, long from, long to);
file_stream* file_memory(const unsigned char* bytes, long from, long to); // reads only

// Closes, after flushing unstaged writes to the disk; false when anything
// failed on the stream since it was opened, the close included.
bool file_close(file_stream* fp);

// The folder the streams are opened in, as the user knows it, for messages:
// its absolute path ("." when the system cannot say); in a browser the name
// of the folder the player chose.
std::string file_folder_name();
