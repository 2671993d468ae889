// Draws the program's artwork at build time and embeds it as PNG bytes.
//
//   make_artwork OUT_DIR
//
// writes one PNG per image into OUT_DIR (for looking at) and OUT_DIR/embedded_artwork.cpp,
// which holds the same bytes for the resource table. Every picture is drawn here, in code,
// so the project owns all of its artwork.
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using painter = std::function<void(cairo_t*)>;

struct artwork {
    int id;
    const char* name;
    int width, height;
    painter draw;
};

void rgba(cairo_t* cr, unsigned c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// 32 x 32: white key caps, the keyboard toggle.
void draw_key_caps(cairo_t* cr) {
    rgba(cr, 0xFFFFFFFF);
    cairo_set_line_width(cr, 1.6);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            rounded(cr, 2.5 + col * 9.5 + row * 2, 8.5 + row * 9.5, 7.5, 7.5, 1.8);
            cairo_stroke(cr);
        }
    rounded(cr, 6.5, 25, 19, 5, 1.5);
    cairo_fill(cr);
}

// 16 x 16: a white cross, the close toggle.
void draw_cross(cairo_t* cr) {
    rgba(cr, 0xFFFFFFFF);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 3.5, 3.5);
    cairo_line_to(cr, 12.5, 12.5);
    cairo_move_to(cr, 12.5, 3.5);
    cairo_line_to(cr, 3.5, 12.5);
    cairo_stroke(cr);
}

// 32 x 32: a white polyline with dots on its corners, the track toggle.
void draw_track_icon(cairo_t* cr) {
    const double pts[][2] = {{4, 26}, {11, 12}, {19, 19}, {28, 5}};
    rgba(cr, 0xFFFFFFFF);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (const auto& p : pts)
        cairo_line_to(cr, p[0], p[1]);
    cairo_stroke(cr);
    for (const auto& p : pts) {
        cairo_arc(cr, p[0], p[1], 3, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// 48 x 48: a football, the wheel ball.
void draw_ball(cairo_t* cr) {
    const double cx = 24, cy = 24, r = 22;
    cairo_pattern_t* shade = cairo_pattern_create_radial(17, 15, 2, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(shade, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.72, 0.74, 0.78);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    rgba(cr, 0xFF202020);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);

    auto pentagon = [&](double px, double py, double size, double turn) {
        for (int i = 0; i < 5; ++i) {
            const double a = turn + i * 2 * M_PI / 5;
            const double x = px + size * std::cos(a), y = py + size * std::sin(a);
            i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r - 0.8, 0, 2 * M_PI);
    cairo_clip(cr);
    rgba(cr, 0xFF1A1A1A);
    pentagon(cx, cy, 7, -M_PI / 2);
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / 5;
        pentagon(cx + 19 * std::cos(a), cy + 19 * std::sin(a), 6, a + M_PI);
    }
    rgba(cr, 0xFF1A1A1A);
    cairo_set_line_width(cr, 1.2);
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / 5;
        cairo_move_to(cr, cx + 7 * std::cos(a), cy + 7 * std::sin(a));
        cairo_line_to(cr, cx + 14 * std::cos(a), cy + 14 * std::sin(a));
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// 32 x 32: a 2.4 GHz receiver with its radio waves, the mode list toggle.
void draw_receiver_icon(cairo_t* cr) {
    rgba(cr, 0xFFFFFFFF);
    rounded(cr, 6, 14, 14, 12, 2);
    cairo_fill(cr);
    cairo_rectangle(cr, 9, 26, 8, 4);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, 13, 12, 6 + 5 * i, -M_PI * 0.8, -M_PI * 0.2);
        cairo_stroke(cr);
    }
}

// 32 x 32: rows of a list with bullets, the device list toggle.
void draw_list_icon(cairo_t* cr) {
    rgba(cr, 0xFFFFFFFF);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 4; ++i) {
        const double y = 7 + i * 6.5;
        cairo_arc(cr, 5, y, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_move_to(cr, 11, y);
        cairo_line_to(cr, 28, y);
        cairo_stroke(cr);
    }
}

// The outline of a right-handed mouse seen from above, nose up, in a 1 x 1 box.
void mouse_outline(cairo_t* cr) {
    cairo_move_to(cr, 0.50, 0.02);
    cairo_curve_to(cr, 0.80, 0.02, 0.95, 0.20, 0.95, 0.45);
    cairo_curve_to(cr, 0.95, 0.75, 0.85, 0.98, 0.52, 0.98);
    cairo_curve_to(cr, 0.20, 0.98, 0.05, 0.80, 0.08, 0.55);
    cairo_curve_to(cr, 0.03, 0.45, 0.05, 0.30, 0.12, 0.20);
    cairo_curve_to(cr, 0.20, 0.06, 0.32, 0.02, 0.50, 0.02);
    cairo_close_path(cr);
}

// 458 x 417: an illustration of a gaming mouse in three-quarter view, the product picture.
void draw_product(cairo_t* cr) {
    const double w = 458, h = 417;
    // Soft floor shadow.
    cairo_save(cr);
    cairo_translate(cr, w * 0.52, h * 0.86);
    cairo_scale(cr, 170, 42);
    cairo_pattern_t* floor = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(floor, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(floor, 1, 0, 0, 0, 0);
    cairo_set_source(cr, floor);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(floor);
    cairo_restore(cr);

    // Body, tilted a little and squashed for perspective.
    cairo_save(cr);
    cairo_translate(cr, w * 0.5, h * 0.47);
    cairo_rotate(cr, -0.38);
    cairo_scale(cr, 250, 370);
    cairo_translate(cr, -0.5, -0.5);
    mouse_outline(cr);
    cairo_pattern_t* body = cairo_pattern_create_linear(0.1, 0, 0.95, 1);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.30, 0.32, 0.36);
    cairo_pattern_add_color_stop_rgb(body, 0.55, 0.13, 0.14, 0.16);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.05, 0.05, 0.06);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 0.006);
    cairo_set_source_rgba(cr, 0.6, 0.65, 0.72, 0.8);
    cairo_stroke(cr);

    cairo_save(cr);
    mouse_outline(cr);
    cairo_clip(cr);
    // Button split and the palm seam.
    cairo_set_line_width(cr, 0.006);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
    cairo_move_to(cr, 0.5, 0.0);
    cairo_line_to(cr, 0.5, 0.40);
    cairo_move_to(cr, 0.0, 0.44);
    cairo_curve_to(cr, 0.3, 0.38, 0.7, 0.38, 1.0, 0.44);
    cairo_stroke(cr);
    // Highlight along the left button.
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0.1, 0.05, 0.45, 0.4);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
    cairo_set_source(cr, gloss);
    cairo_move_to(cr, 0.14, 0.18);
    cairo_curve_to(cr, 0.22, 0.06, 0.34, 0.03, 0.47, 0.03);
    cairo_line_to(cr, 0.47, 0.38);
    cairo_curve_to(cr, 0.33, 0.37, 0.2, 0.39, 0.1, 0.42);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Accent light strip.
    cairo_pattern_t* strip = cairo_pattern_create_linear(0, 0.5, 0, 0.95);
    cairo_pattern_add_color_stop_rgba(strip, 0, 0.0, 0.85, 1.0, 0.95);
    cairo_pattern_add_color_stop_rgba(strip, 1, 0.45, 0.2, 1.0, 0.9);
    cairo_set_source(cr, strip);
    cairo_set_line_width(cr, 0.018);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 0.5, 0.55);
    cairo_curve_to(cr, 0.53, 0.7, 0.6, 0.82, 0.55, 0.92);
    cairo_stroke(cr);
    cairo_pattern_destroy(strip);
    cairo_pattern_destroy(gloss);
    cairo_restore(cr);

    // Wheel.
    rounded(cr, 0.465, 0.12, 0.07, 0.16, 0.03);
    cairo_pattern_t* wheel = cairo_pattern_create_linear(0.465, 0, 0.535, 0);
    cairo_pattern_add_color_stop_rgb(wheel, 0, 0.08, 0.08, 0.09);
    cairo_pattern_add_color_stop_rgb(wheel, 0.5, 0.55, 0.58, 0.62);
    cairo_pattern_add_color_stop_rgb(wheel, 1, 0.08, 0.08, 0.09);
    cairo_set_source(cr, wheel);
    cairo_fill(cr);
    cairo_pattern_destroy(wheel);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_set_line_width(cr, 0.004);
    for (double y = 0.135; y < 0.27; y += 0.018) {
        cairo_move_to(cr, 0.47, y);
        cairo_line_to(cr, 0.53, y);
    }
    cairo_stroke(cr);
    // DPI button behind the wheel.
    rounded(cr, 0.475, 0.31, 0.05, 0.05, 0.012);
    cairo_set_source_rgb(cr, 0.2, 0.85, 1.0);
    cairo_fill(cr);
    // Two side buttons on the left flank.
    for (int i = 0; i < 2; ++i) {
        rounded(cr, 0.055 + i * 0.01, 0.44 + i * 0.11, 0.05, 0.09, 0.02);
        cairo_set_source_rgb(cr, 0.36, 0.38, 0.42);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    // Cable leaving the nose.
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.11, 1);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, w * 0.385, h * 0.06);
    cairo_curve_to(cr, w * 0.33, -h * 0.05, w * 0.2, h * 0.05, w * 0.06, h * 0.02);
    cairo_stroke(cr);
}

// 48 x 48: the application icon, a mouse over a blue tile.
void draw_app_icon(cairo_t* cr) {
    rounded(cr, 1, 1, 46, 46, 9);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, 48);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.16, 0.45, 0.85);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.07, 0.2, 0.45);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);
    cairo_save(cr);
    cairo_translate(cr, 12, 6);
    cairo_scale(cr, 24, 36);
    mouse_outline(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_line_width(cr, 0.05);
    cairo_set_source_rgb(cr, 0.07, 0.2, 0.45);
    cairo_move_to(cr, 0.5, 0.02);
    cairo_line_to(cr, 0.5, 0.38);
    cairo_move_to(cr, 0.06, 0.42);
    cairo_curve_to(cr, 0.3, 0.36, 0.7, 0.36, 0.95, 0.42);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The drawing, scaled by `scale`, on a transparent image of w x h, as PNG.
std::vector<unsigned char> png_of(int w, int h, double scale, painter draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* out, const unsigned char* data, unsigned int n) {
            auto* v = static_cast<std::vector<unsigned char>*>(out);
            v->insert(v->end(), data, data + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

std::vector<unsigned char> render_png(const artwork& art) {
    return png_of(art.width, art.height, 1, art.draw);
}

bool write_file(const std::string& path, const void* data, std::size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// A Windows icon file of PNG images (which Windows reads since Vista), one per size the shell
// asks for (the title bar's 16 up to Explorer's 256): the header, one directory entry each,
// then the PNGs as they are. Little-endian fields.
std::vector<unsigned char>
icon_of_pngs(const std::vector<std::pair<int, std::vector<unsigned char>>>& images) {
    std::vector<unsigned char> out;
    const auto u16 = [&](unsigned v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
    };
    const auto u32 = [&](std::size_t v) {
        u16(static_cast<unsigned>(v & 0xFFFF));
        u16(static_cast<unsigned>(v >> 16 & 0xFFFF));
    };
    u16(0); // reserved
    u16(1); // an icon
    u16(static_cast<unsigned>(images.size()));
    std::size_t at = 6 + 16 * images.size();
    for (const auto& [size, png] : images) {
        out.push_back(static_cast<unsigned char>(size == 256 ? 0 : size)); // 256 is written 0
        out.push_back(static_cast<unsigned char>(size == 256 ? 0 : size));
        out.push_back(0); // no palette
        out.push_back(0);
        u16(1);  // planes
        u16(32); // bits per pixel
        u32(png.size());
        u32(at);
        at += png.size();
    }
    for (const auto& image : images)
        out.insert(out.end(), image.second.begin(), image.second.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::vector<artwork> arts = {
        {128, "app_icon", 48, 48, draw_app_icon},
        {139, "key_caps", 32, 32, draw_key_caps},
        {140, "close", 16, 16, draw_cross},
        {143, "ball", 48, 48, draw_ball},
        {144, "track", 32, 32, draw_track_icon},
        {149, "product", 458, 417, draw_product},
        {150, "receiver", 32, 32, draw_receiver_icon},
        {151, "list", 32, 32, draw_list_icon},
    };

    std::string source = "// Generated by make_artwork; do not edit.\n"
                         "#include \"res/resources.h\"\n\nnamespace res {\nnamespace {\n";
    std::string table = "constexpr embedded_png table[] = {\n";
    for (const artwork& art : arts) {
        const auto png = render_png(art);
        if (png.empty() || !write_file(out + "/" + art.name + ".png", png.data(), png.size())) {
            std::fprintf(stderr, "make_artwork: cannot render or write %s\n", art.name);
            return 1;
        }
        // The program file's own icon on Windows (Explorer, the Start menu) is the app icon.
        if (std::string(art.name) == "app_icon") {
            std::vector<std::pair<int, std::vector<unsigned char>>> images;
            for (const int size : {16, 24, 32, 48, 256})
                images.emplace_back(size, png_of(size, size, size / 48.0, draw_app_icon));
            const auto icon = icon_of_pngs(images);
            if (!write_file(out + "/app_icon.ico", icon.data(), icon.size())) {
                std::fprintf(stderr, "make_artwork: cannot write app_icon.ico\n");
                return 1;
            }
        }
        source += "constexpr unsigned char png_" + std::to_string(art.id) + "[] = {";
        for (std::size_t i = 0; i < png.size(); ++i)
            source += (i % 24 == 0 ? "\n    " : "") + std::to_string(png[i]) + ",";
        source += "\n};\n";
        table += "    {" + std::to_string(art.id) + ", png_" + std::to_string(art.id) +
                 ", sizeof png_" + std::to_string(art.id) + "},\n";
    }
    source += table + "};\n} // namespace\n\n";
    source += "std::span<const std::uint8_t> find_png(int id) {\n"
              "    for (const auto& e : table)\n"
              "        if (e.id == id)\n"
              "            return {e.bytes, e.size};\n"
              "    return {};\n}\n} // namespace res\n";
    if (!write_file(out + "/embedded_artwork.cpp", source.data(), source.size())) {
        std::fprintf(stderr, "make_artwork: cannot write the embedded source\n");
        return 1;
    }
    return 0;
}
