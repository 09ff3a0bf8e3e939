#pragma once
// The emulator store's file on disk: reading it, replacing it whole, and the
// lock that serialises read-modify-write across the processes that share it
// (the main window, the legacy window, the probe). Standard C++ and the
// system's own calls only, so the Windows build compiles this as it stands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core::store_file {

// How long a replace or a read waits while another program holds the file open
// on Windows (an editor, a virus scanner, a sync client) before it gives up.
inline constexpr double SHARED_FILE_RETRY_SECONDS = 10.0;
// How long a writer waits for the lock held by another one.
inline constexpr double LOCK_WAIT_SECONDS = 30.0;

// While an object lives, the store's file operations on this thread wait for
// no other program: a held file, a copy that cannot be read or renamed, and the
// lock are each tried once, and fail at once with the sentence they would give
// after the wait. For a window's list refresh, which its next tick repeats.
class AtOnce {
public:
    AtOnce();
    ~AtOnce();
    AtOnce(const AtOnce&) = delete;
    AtOnce& operator=(const AtOnce&) = delete;

private:
    bool outer_;
};

// Whether this thread is inside an AtOnce.
bool at_once();

// Tests shorten the two waits above while such an object lives.
class ShortWaitsForTests {
public:
    ShortWaitsForTests(double shared_file_retry_seconds, double lock_wait_seconds);
    ~ShortWaitsForTests();
    ShortWaitsForTests(const ShortWaitsForTests&) = delete;
    ShortWaitsForTests& operator=(const ShortWaitsForTests&) = delete;
};

// The whole file. OsError when it cannot be read.
std::string read(const std::filesystem::path& path);

// Opens the file for reading and writing, without creating it, to find out
// that it can be: false when it is missing. OsError when it cannot be opened so,
// or is not a regular file.
bool open_if_present(const std::filesystem::path& path);

// Creates the file, empty, when it is missing (through a symbolic link, its
// target). OsError when it cannot be created or opened for reading and writing,
// or is not a regular file. Only under the WriteLock, after a copy a failed
// write left had its chance to take the name.
void create_if_missing(const std::filesystem::path& path);

// The file a path names once symbolic links are followed.
std::filesystem::path final_target(const std::filesystem::path& path);

// An exclusive lock on "<store>.lock" beside the store's final target, held
// for the object's life; it excludes other processes and other threads alike.
// OsError "Another program is using STORE: ..." when another holder keeps it
// past LOCK_WAIT_SECONDS, "STORE cannot be written: ..." when the lock file
// cannot be opened.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& store);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    std::intptr_t handle_;
};

// Replaces the file's content whole: a temporary file of a name no other
// process uses, beside the final target, is written, given the target's mode
// and owner, forced to the disk and renamed over the target, so a symbolic
// link stays a link and readers see the old text or the new, never a part.
// OsError "TARGET cannot be written: REASON" when it cannot, at once when the
// file or its folder may not be written (only another program holding the file
// open is waited for). The target is then unchanged; or, when Windows removed
// it and could not put the new file in its place, the sentence names the
// temporary file that holds the only copy, which is left as it is.
void replace(const std::filesystem::path& path, const std::string& bytes);

// The temporary files beside the target, newest first.
std::vector<std::filesystem::path> temporaries(const std::filesystem::path& path);

// The whole text of a temporary file while the target is missing, or no value
// when that file is gone. While it cannot be read (a scanner or a sync client
// holding it, access refused for a moment) it is tried again for up to
// SHARED_FILE_RETRY_SECONDS; then OsError "TARGET is missing, and the copy that
// its last write left in TEMPORARY cannot be read: REASON. ...", a sentence
// that says what to do.
std::optional<std::string> read_copy(const std::filesystem::path& temporary, const std::filesystem::path& path);

// Gives a temporary file the target's name, when no file has that name, and
// answers true; false when a file took the name meanwhile (it stays, and so
// does the copy). While another program holds the copy so that it cannot be
// renamed, it is tried again for up to SHARED_FILE_RETRY_SECONDS; then OsError
// "TARGET is missing, and the copy that its last write left in TEMPORARY
// cannot be put in its place: REASON. Nothing was changed. ..." with the advice
// that fits: close the program that holds it, or, when this user may not
// rename files in that folder (found at once), what to check.
bool put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path);

// Removes the temporary files that writers killed part-way left beside the
// target. Only under the WriteLock, when no writer can be using one.
void remove_stale_temporaries(const std::filesystem::path& path);

// A path as UTF-8 text for messages.
std::string display(const std::filesystem::path& path);

}  // namespace core::store_file
