#pragma once
// What the system-specific halves of the store's file handling share.
#include <chrono>
#include <filesystem>
#include <string>

namespace core::store_file::detail {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds);
void pause_briefly();

// The waits in force (see ShortWaitsForTests); none inside an AtOnce.
double shared_file_retry_seconds();
double lock_wait_seconds();

// "TARGET cannot be written: REASON", and the sentence for a lock that another
// program keeps.
std::string unwritable(const std::filesystem::path& target, const std::string& reason);
std::string lock_kept(const std::filesystem::path& store, const std::filesystem::path& lock);
// What keeps the only copy of the store from being read or put in place, for
// the advice that fits: another program holding it, this user's rights to the
// copy or its folder, or anything else.
enum class CopyObstacle { held, refused, other };

// The sentence for the only copy of the store that cannot be `what` ("read",
// "put in its place") for the reason `code` gives.
std::string copy_refused(const std::filesystem::path& target, const std::filesystem::path& temporary,
                         const std::string& what, int code, CopyObstacle obstacle);

// The system's sentence for an error code that the system-specific half
// reported (errno, or a Windows error), without a full stop at its end.
std::string system_reason(int code);

// How read_copy reads a copy: `read` unless a test makes a copy unreadable for
// a while.
using ReadCall = std::string (*)(const std::filesystem::path& path);
ReadCall& copy_read_call();

// "<name>.tmp.<process>.<count>": unique among the processes that run, and
// recognisable as a temporary file afterwards.
std::filesystem::path temporary_name(const std::filesystem::path& target, unsigned long process);

#ifdef _WIN32
// The two calls that put a new file in place, which tests replace to get the
// failures that Windows gives only now and then. Each answers nonzero on
// success, or 0 with the thread's last error set.
struct PlaceCalls {
    int (*replace)(const wchar_t* target, const wchar_t* replacement);
    int (*move)(const wchar_t* from, const wchar_t* to);
};
PlaceCalls& place_calls();
#endif

}  // namespace core::store_file::detail
