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
    bool shows(const std::string& title) { return shown(title) != 0; }

    // Asks that window to close, as its close button does through a window
    // manager (WM_DELETE_WINDOW); false when no such window is shown.
    bool close(const std::string& title) {
        const Window w = shown(title);
        if (!w) return false;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XSync(d_, False);
        return true;
    }

private:
    Window shown(const std::string& title) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(d_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(d_, children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    Display* d_;
};

}  // namespace uitest
