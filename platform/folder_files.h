// The files of a folder the program keeps for itself (the campaign
// history's, outside the game folder), beside the game folder's streams
// (files.h). The folder is opened once and held by a handle; its files are
// opened by their plain names relative to it, never through a link in their
// last component (ELOOP), and may be created, appended to, cut back,
// renamed and removed. Every call goes through the file layer's fault plan
// (file_faults.h), told by the file's path; a failed one returns false (or
// -1) with errno set.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "file_system.h"

struct folder_handle {
    file_system::handle h = file_system::no_handle;
    std::string path; // as opened
};

struct folder_file {
    file_system::handle h = file_system::no_handle;
    std::string path; // the folder's path and the file's name
};

// The folder and any parents it lacks, private to the user (mode 0700).
bool folder_make(const std::string& path);
// The folder at path into dir, following links the user made in its path.
bool folder_open(folder_handle& dir, const std::string& path);
bool folder_is_open(const folder_handle& dir);
// Nothing for a folder not open; what its close reports counts for
// nothing, as nothing is written by it.
void folder_close(folder_handle& dir);
// Owned by this user and writable by no one else (POSIX systems); false
// with errno EPERM when it is not, with another error when that cannot be
// told.
bool folder_private(const folder_handle& dir);
// The names of the files (and anything else) in the folder, in no order.
bool folder_names(const folder_handle& dir, std::vector<std::string>& names);

bool folder_file_open(const folder_handle& dir, const char* name, file_system::open_mode mode,
                      folder_file& f);
// The handle is gone whatever the close reports.
bool folder_file_close(folder_file& f);
long folder_file_size(const folder_file& f);
// The whole file, from its start.
bool folder_file_read(const folder_file& f, std::vector<unsigned char>& out);
// All n bytes in one write at the file's end; a short write is a failure
// (ENOSPC, as a full disk answers the rest).
bool folder_file_append(const folder_file& f, const void* buf, std::size_t n);
// Cut back to size bytes; the next append goes at the new end.
bool folder_file_truncate(const folder_file& f, long size);
bool folder_file_sync(const folder_file& f);
// An exclusive lock on the whole file, tried every LOCK_TURN_MS for two
// seconds (EAGAIN after them), given up (EINTR) once a request to end the
// program is held; true at once where the file system has no locks.
bool folder_file_lock(const folder_file& f);

// The folder's file from in the place of to, in one step (told as to).
bool folder_rename(const folder_handle& dir, const char* from, const char* to);
bool folder_remove(const folder_handle& dir, const char* name);
// The n bytes as the whole of the folder's file name, put in its place (or
// made) in one step: written under the name part, made afresh (a stale
// part removed first), flushed to disk and renamed; part removed again
// when it does not take name's place. False with errno set and failed
// naming the call ("remove", "create", "write", "close", "rename").
bool folder_file_replace(const folder_handle& dir, const char* part, const char* name, const void* data,
                         std::size_t n, const char*& failed);
