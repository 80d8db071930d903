#pragma once
// Flushing written files to the disk: one file's data, one folder's entries
// (after renames in it), or everything pending on a file system at once. A
// writer of many files flushes them together instead of one by one.
namespace ondrix::platform {

// Flushes the data of the file `name` in the folder `dir` (opened afresh, so
// the writer need not keep it open). 0 or an errno value.
int sync_file_data_at(int dir, const char* name);

// Flushes the entries of the folder `dir` (a handle of any kind, O_PATH
// too): renames and new names in it then survive a crash. 0 or an errno value.
int sync_folder_entries(int dir);

// Flushes every pending write of the file system holding the folder `dir`
// (a handle of any kind), including other programs' writes. 0 or an errno value.
int sync_file_system(int dir);

}  // namespace ondrix::platform
