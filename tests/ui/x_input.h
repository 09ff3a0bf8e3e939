#pragma once
// Input as the devices give it, through XTest: the X server decides which
// window gets it. Xlib's macros (None, Bool, Status...) clash with Qt's names:
// include this after every Qt header.
#include <QPoint>

#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace uitest {

class XInput {
public:
    XInput() : d_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (d_) XCloseDisplay(d_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    bool ok() const { return d_ != nullptr; }

    void move_to(QPoint at) {
        XTestFakeMotionEvent(d_, -1, at.x(), at.y(), CurrentTime);
        XSync(d_, False);
    }
    void click(QPoint at) {
        XTestFakeMotionEvent(d_, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    void type(const char* keysym) {
        const KeyCode key = XKeysymToKeycode(d_, XStringToKeysym(keysym));
        XTestFakeKeyEvent(d_, key, True, CurrentTime);
        XTestFakeKeyEvent(d_, key, False, CurrentTime);
        XSync(d_, False);
    }

    // Whether a window of any program, titled `title`, is on the screen now.
    bool shows(const std::string& title) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(d_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(d_, children[i], &name) && name) {
                found = title == name;
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

private:
    Display* d_;
};

}  // namespace uitest
