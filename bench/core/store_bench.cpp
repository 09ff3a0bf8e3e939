// The emulator store's cost on a large file: one list (all) and one save
// (update of one record) for stores of several sizes, in milliseconds. Both
// should grow in proportion to the number of records.
//
//   store_bench [RECORDS...]     (default 1000 10000 60000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/emulator_record.h"
#include "core/store.h"

namespace {

double ms(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1000, 10000, 60000};
    const auto dir = std::filesystem::temp_directory_path() / ("store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%10s %12s %12s %12s\n", "records", "list ms", "save ms", "ms/1000 rec");
    for (const int n : sizes) {
        const auto path = dir / "emulator.json";
        std::string text = "{\"_default\": {";
        for (int i = 1; i <= n; ++i) {
            if (i > 1) text += ", ";
            text += "\"" + std::to_string(i) + "\": " +
                    core::dump_json_text(core::new_emulator_record("127.0.0.1:" + std::to_string(i)));
        }
        text += "}}";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        auto db = core::EmulatorStore::open(path);
        size_t listed = 0;
        const double list = ms([&] { listed = db->all().size(); });
        const double save = ms([&] { db->update(core::Json{{"wait", 5}}, core::where("name", "127.0.0.1:1")); });
        if (listed != static_cast<size_t>(n)) std::printf("listed %zu of %d records\n", listed, n);
        std::printf("%10d %12.1f %12.1f %12.2f\n", n, list, save, (list + save) / n * 1000);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
