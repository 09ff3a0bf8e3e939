#pragma once
// What the system-specific halves of the store's file handling share.
#include <chrono>
#include <filesystem>

namespace core::store_file::detail {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds);
void pause_briefly();

// "<name>.tmp.<process>.<count>": unique among the processes that run, and
// recognisable as a temporary file afterwards.
std::filesystem::path temporary_name(const std::filesystem::path& target, unsigned long process);

}  // namespace core::store_file::detail
