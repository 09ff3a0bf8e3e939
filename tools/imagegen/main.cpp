// veradin-imagegen: writes the reference pictures and test screens.
//   veradin-imagegen references [DIR]      every reference and help picture as DIR/NAME.png (DIR: images)
//   veradin-imagegen screen OUT.png [--seed N] [--marches TEXT] [--stamina TEXT] NAME[@SCALE]...
//       a test screen showing the named pictures; prints "NAME x y w h cx cy" for each
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imagegen.h"

namespace {

int usage() {
    std::cerr << "usage: veradin-imagegen references [DIR]\n"
                 "       veradin-imagegen screen OUT.png [--seed N] [--marches TEXT] [--stamina TEXT] "
                 "NAME[@SCALE]...\n";
    return 2;
}

int references(const std::vector<std::string>& args) {
    if (args.size() > 1) return usage();
    const std::filesystem::path dir = args.empty() ? "images" : args[0];
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const cv::Mat& picture) {
        const auto path = dir / (name + ".png");
        if (!cv::imwrite(path.string(), picture)) {
            std::cerr << "cannot write " << path.string() << "\n";
            return false;
        }
        std::cout << path.string() << "\n";
        return true;
    };
    for (const auto& name : imagegen::reference_names())
        if (!write(name, imagegen::draw_reference(name))) return 1;
    for (const auto& name : imagegen::help_picture_names())
        if (!write(name, imagegen::draw_help_picture(name))) return 1;
    return 0;
}

int screen(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string out = args[0];
    std::uint64_t seed = 1;
    std::string marches = "2/5", stamina = "1,234/5000";
    std::vector<std::pair<std::string, double>> pictures;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--seed" || a == "--marches" || a == "--stamina") && i + 1 < args.size()) {
            const std::string v = args[++i];
            if (a == "--seed")
                seed = std::stoull(v);
            else if (a == "--marches")
                marches = v;
            else
                stamina = v;
            continue;
        }
        const auto at = a.find('@');
        pictures.emplace_back(a.substr(0, at), at == std::string::npos ? 1.0 : std::stod(a.substr(at + 1)));
    }
    const auto s = imagegen::compose(seed, imagegen::layout(pictures, seed), marches, stamina);
    if (!cv::imwrite(out, s.image)) {
        std::cerr << "cannot write " << out << "\n";
        return 1;
    }
    for (const auto& p : s.shown)
        std::cout << p.name << " " << p.rect.x << " " << p.rect.y << " " << p.rect.width << " " << p.rect.height
                  << " " << p.centre().x << " " << p.centre().y << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string cmd = args[0];
    args.erase(args.begin());
    try {
        if (cmd == "references") return references(args);
        if (cmd == "screen") return screen(args);
    } catch (const std::exception& e) {
        std::cerr << "veradin-imagegen: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
