// The keyboard test: the picture of the keyboard read from keyboard.ini, the keys held down lit
// white, the last scan code and the most keys held at once in the "keyscan" line.
#pragma once

#include "features/keyboard/key_table.h"
#include "platform/raw_input.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"
#include "widgets/ui_mgr.h"

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* keyscan_format = "Scancode: 0x%X ,  Max. multi-keys: %d";

class keyboard_test final : public paint_overlay {
  public:
    keyboard_test(ui_mgr& ui, key_table& keys, const gfx::font_table& fonts, int screen_w,
                  int screen_h)
        : ui_(ui), keys_(keys), fonts_(fonts), screen_w_(screen_w), screen_h_(screen_h) {}
    // The screen changed size: the picture is drawn again at the keyboard's new place.
    void set_screen(int w, int h) {
        screen_w_ = w;
        screen_h_ = h;
        picture_.reset();
        mask_.reset();
    }

    void on_key_input(const key_packet& k);
    // A key pressed again too soon after its release: its picture keeps a warning edge and the
    // status line names it, until reset.
    void mark_chatter(std::uint32_t scan_code, std::size_t keys_chattered);
    void reset();

    void paint_below_widgets(gfx::canvas& g) override;

    relaxed<int> picture_shown; // the keyboard view is on
    std::uint32_t last_scan_code = 0;
    int max_chord = 0;
    std::string chatter_note; // empty until a key chatters

  private:
    void build_picture();
    void show_status();
    void draw_chatter_marks(gfx::canvas& g);

    ui_mgr& ui_;
    key_table& keys_;
    const gfx::font_table& fonts_;
    int screen_w_, screen_h_;
    // The key shapes with their captions, and a mask that is opaque exactly on the shapes.
    std::unique_ptr<gfx::surface> picture_, mask_;
};
