#include "platform/linux/x11_image_put.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

// Xlib's error handlers take no context of their own: this is set only between the two syncs
// in `open`.
int x_error_seen = 0;
int note_x_error(Display*, XErrorEvent*) {
    x_error_seen = 1;
    return 0;
}

// Cairo's 32-bit pixels are 0xAARRGGBB words in the machine's byte order: a TrueColor visual
// with those masks and 32 bits a pixel in its images shows them as they are.
bool visual_takes_xrgb32(Display* display, const XWindowAttributes& attributes) {
    const Visual* v = attributes.visual;
    if (!v || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
        return false;
    if (attributes.depth != 24 && attributes.depth != 32)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool takes = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == attributes.depth)
            takes = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return takes;
}

// An image header over the frame's own pixels: no copy until Xlib writes the request.
bool describe(XImage& image, const gfx::surface& frame, int depth) {
    image = XImage{};
    image.width = frame.width();
    image.height = frame.height();
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(frame.data()));
    image.byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bytes_per_line = frame.stride();
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0xFF00;
    image.blue_mask = 0xFF;
    return XInitImage(&image) != 0;
}

} // namespace

std::unique_ptr<x11_image_put> x11_image_put::open(void* display_handle, unsigned long window) {
    auto* display = static_cast<Display*>(display_handle);
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes) ||
        !visual_takes_xrgb32(display, attributes))
        return nullptr;
    // The GC and a one-pixel put into a pixmap like the window, answered: a server that refuses
    // them is found here, where an X error cannot end the program, and the window is left as
    // it is.
    XSync(display, False);
    x_error_seen = 0;
    const XErrorHandler previous = XSetErrorHandler(note_x_error);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const Pixmap pixmap = XCreatePixmap(display, window, 1, 1, attributes.depth);
    const gfx::surface probe(1, 1);
    XImage image;
    if (gc && describe(image, probe, attributes.depth))
        XPutImage(display, pixmap, gc, &image, 0, 0, 0, 0, 1, 1);
    else
        x_error_seen = 1;
    XFreePixmap(display, pixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (x_error_seen) {
        if (gc)
            XFreeGC(display, gc);
        return nullptr;
    }
    std::unique_ptr<x11_image_put> putter(new x11_image_put(display, window, gc, attributes.depth));
    return putter;
}

x11_image_put::~x11_image_put() {
    XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
}

bool x11_image_put::put(const gfx::surface& frame, std::span<const gfx::rect> rects) {
    XImage image;
    if (!describe(image, frame, depth_))
        return false;
    auto* display = static_cast<Display*>(display_);
    const gfx::rect whole{0, 0, frame.width(), frame.height()};
    for (const gfx::rect& r : rects) {
        const gfx::rect c = gfx::intersect(r, whole);
        if (!c.empty())
            XPutImage(display, window_, static_cast<GC>(gc_), &image, c.x, c.y, c.x, c.y,
                      static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
    }
    XFlush(display);
    return true;
}

} // namespace platform
