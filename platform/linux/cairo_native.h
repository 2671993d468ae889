// The Cairo backend's own view of the drawing layer's opaque types: they are Cairo's and
// Pango's own objects, cast at this boundary. Shared by the backend's drawing and its text.
#pragma once

#include "platform/gfx.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace gfx {

inline cairo_surface_t* cairo_of(native_surface* s) {
    return reinterpret_cast<cairo_surface_t*>(s);
}
inline native_surface* native_of(cairo_surface_t* s) {
    return reinterpret_cast<native_surface*>(s);
}
inline const PangoFontDescription* pango_of(const native_font* f) {
    return reinterpret_cast<const PangoFontDescription*>(f);
}
inline cairo_t* cairo_of(native_canvas* c) {
    return reinterpret_cast<cairo_t*>(c);
}
inline void set_source(cairo_t* cr, argb c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

// Whether drawing goes straight to whole pixels: no scale, rotation or offset.
inline bool untransformed(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
}

} // namespace gfx
