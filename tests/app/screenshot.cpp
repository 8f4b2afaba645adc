/*
 * Reads the pixels of a Tk window back from the X server with XGetImage: the whole main window,
 * saved as a picture while its colours are gathered in a set, or one named widget, returned as
 * numbers. Both walk the image row by row and free it with XDestroyImage.
 */
#include "app/screenshot.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include <fstream>
#include <set>

namespace brimsolt::app::testing {

std::size_t screenshot_colours(Tcl_Interp* interp, const std::filesystem::path& picture) {
    Tk_Window main = Tk_MainWindow(interp);
    Display* display = Tk_Display(main);
    XImage* image = XGetImage(display, Tk_WindowId(main), 0, 0, Tk_Width(main), Tk_Height(main), AllPlanes, ZPixmap);
    // Leaving before the stream is opened keeps an earlier picture at this path untouched.
    if (!image) return 0;
    std::set<unsigned long> colours;
    std::ofstream out(picture, std::ios::binary);
    out << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            colours.insert(p);
            // The shifts take the pixel as 0xRRGGBB: 0x112233 goes out as the bytes 11, 22, 33.
            out.put(static_cast<char>((p >> 16) & 0xff)).put(static_cast<char>((p >> 8) & 0xff)).put(static_cast<char>(p & 0xff));
        }
    XDestroyImage(image);
    return colours.size();
}

std::vector<std::uint32_t> widget_pixels(Tcl_Interp* interp, const char* path_name) {
    Tk_Window widget = Tk_NameToWindow(interp, path_name, Tk_MainWindow(interp));
    // XGetImage on an unmapped window is a BadMatch protocol error, so this test has to come
    // first.
    if (!widget || !Tk_IsMapped(widget)) return {};
    XImage* image = XGetImage(Tk_Display(widget), Tk_WindowId(widget), 0, 0, Tk_Width(widget), Tk_Height(widget),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return pixels;
}

}  // namespace brimsolt::app::testing
