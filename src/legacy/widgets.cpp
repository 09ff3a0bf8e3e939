#include "legacy/widgets.h"

#include <filesystem>

#include "core/console.h"
#include "core/constants.h"
#include "core/program.h"

namespace legacy {

namespace {

const char* const FIT_COMMAND = "veradin_fit_notebook";

std::string fit_notebook(TkInterp& tk, const std::string& notebook) {
    tk.call({"update", "idletasks"});
    const std::string page = tk.call({notebook, "select"});
    if (page.empty()) return {};
    const std::string height = tk.call({"winfo", "reqheight", page});
    const std::string width = tk.call({"winfo", "reqwidth", page});
    tk.call({notebook, "configure", "-height", height, "-width", width});
    return {};
}

}  // namespace

void Autoresized_Notebook(TkInterp& tk, const std::string& path, const Words& options) {
    if (tk.call({"info", "commands", FIT_COMMAND}).empty()) {
        tk.create_command(FIT_COMMAND, [&tk](const Words& args) {
            return args.empty() ? std::string() : fit_notebook(tk, args[0]);
        });
    }
    Words words{"ttk::notebook", path};
    words.insert(words.end(), options.begin(), options.end());
    tk.call(words);
    tk.call({"bind", path, "<<NotebookTabChanged>>", std::string(FIT_COMMAND) + " %W"});
}

void set_window_icon(TkInterp& tk, const std::string& window) {
    const std::string file(core::ICON_PATH);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    if (tk.try_call({"wm", "iconbitmap", window, file})) return;
    // X11 takes no .ico as a bitmap; a photo works when Tk can read the file.
    const std::string image = load_photo(tk, file);
    if (!image.empty()) tk.try_call({"wm", "iconphoto", window, image});
}

std::string load_photo(TkInterp& tk, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    std::string name;
    if (!tk.try_call({"image", "create", "photo", "-file", file}, &name)) return {};
    return name;
}

void open_url(const std::string& url) {
    try {
#ifdef _WIN32
        core::start_detached("rundll32.exe", {"url.dll,FileProtocolHandler", url});
#else
        core::start_detached("xdg-open", {url});
#endif
    } catch (const std::exception& e) {
        core::say_error("Cannot open " + url + ": " + e.what());
    }
}

std::string make_widget(TkInterp& tk, std::map<std::string, std::string>& paths, const std::string& member,
                        const std::string& parent, Words words) {
    const std::string path = child_path(parent, member);
    paths[member] = path;
    words.insert(words.begin() + 1, path);
    tk.call(words);
    return path;
}

}  // namespace legacy
