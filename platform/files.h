// Binary file streams in the current directory. A file is only ever opened
// when it exists: mode "rb" reads, "r+b" reads and writes in place; nothing
// is created, truncated or renamed. When the exact name is missing the file
// is looked up case-insensitively (directories copied from DOS hold
// SQUAD0.SQF). Every failed seek, read, write or flush sets the stream's
// error state, which file_close reports.
#pragma once

#include <cstddef>

struct file_stream;

file_stream* file_open(const char* name, const char* mode);  // nullptr on failure
bool file_seek(file_stream* fp, long offset);                 // absolute offset
std::size_t file_read(void* buf, std::size_t size, std::size_t count, file_stream* fp);
std::size_t file_write(const void* buf, std::size_t size, std::size_t count, file_stream* fp);
long file_size(file_stream* fp);                              // -1 when unknown
bool file_error(const file_stream* fp);
// Flushes to the disk (for streams opened for update) and closes; false when
// anything failed on the stream since it was opened, the close included.
bool file_close(file_stream* fp);
