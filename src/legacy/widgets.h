#pragma once
// Pieces both Tk windows share: the notebook that fits its selected tab, the
// window icon, opening a web page.
#include <map>
#include <string>

#include "legacy/tk_interp.h"

namespace legacy {

// A themed notebook at `path` that takes the requested width and height of
// its selected tab whenever the selection changes.
void Autoresized_Notebook(TkInterp& tk, const std::string& path, const Words& options = {});

// Sets "veradinbots.ico" of the working directory as the window's icon when it
// exists and this Tk can show it; otherwise the window keeps its default icon.
void set_window_icon(TkInterp& tk, const std::string& window);

// Loads a picture file as a Tk photo; answers the image's name, or nothing
// when the file is missing or Tk cannot read it.
std::string load_photo(TkInterp& tk, const std::string& file);

// Creates a widget named `member` under `parent`: `words` is the command with its
// options (the path goes in after the command word). The path is remembered in
// `paths` under `member` and answered.
std::string make_widget(TkInterp& tk, std::map<std::string, std::string>& paths, const std::string& member,
                        const std::string& parent, Words words);

// Opens the address in the default web browser; failures are ignored.
void open_url(const std::string& url);

}  // namespace legacy
