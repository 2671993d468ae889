// ui_mgr: the widget registry, the creation operations and the by-name setters.
//
// Every part of the program reaches a widget by name. The registry is a chained hash map of
// 500 buckets whose walk order (bucket 0 to 499, each chain newest first) is the drawing order
// and the hit-test order, so it is reproduced exactly.
#pragma once

#include "platform/gfx.h"
#include "platform/window_host.h"
#include "widgets/pass_timer.h"
#include "widgets/relaxed.h"
#include "widgets/ui_item.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The registry hash over the name's UTF-16 code units.
std::uint32_t registry_hash(std::string_view utf8_name);
inline constexpr int registry_buckets = 500;

class ui_mgr {
  public:
    using png_source = std::function<std::span<const std::uint8_t>(int id)>;

    struct options {
        png_source pngs; // empty: the embedded artwork
    };

    ui_mgr();
    explicit ui_mgr(options opts);
    ~ui_mgr();
    ui_mgr(const ui_mgr&) = delete;
    ui_mgr& operator=(const ui_mgr&) = delete;

    // ---- owner window and page ----
    void set_owner(platform::window_host* w) { owner_.store(w); }
    platform::window_host* owner() const { return owner_.load(); }
    int current_page() const { return current_page_; }
    void set_current_page(int page);

    // ---- creation ----
    _UI_ITEM* create_lamp(const std::string& name, int page, int x, int y, int width, int height,
                          std::uint32_t fill_color, std::uint32_t on_color, const std::string& text,
                          std::string_view purpose_label);
    _UI_ITEM* create_toggle(const std::string& name, int page, int x, int y, int width, int height,
                            const std::string& text, std::uint32_t text_color, int image_id,
                            int group, int command);
    _UI_ITEM* create_widget(int image_id, const std::string& name, int kind, int x, int y,
                            const std::string& text, int page, int command, int visible,
                            int enabled, int image_id_1, int image_id_2, int image_id_3,
                            int image_id_4, std::string_view purpose_label);
    _UI_ITEM* create_label(const std::string& name, int page, const std::string& text, int x, int y,
                           int font_index, int width, int height, std::uint32_t text_color,
                           std::uint32_t fill_color, int image_id, int visible, int enabled,
                           std::string_view purpose_label);

    // ---- lookup and setters; a name that is not registered does nothing ----
    _UI_ITEM* find_widget(std::string_view name) const;
    void set_widget_size(std::string_view name, int width, int height);
    void set_widget_text(std::string_view name, const std::string& text);
    void set_widget_visible(std::string_view name, int flag);
    void set_widget_checked(std::string_view name, int flag);
    void select_in_group(_UI_ITEM* widget);
    void invalidate_widget(const _UI_ITEM* widget);
    void invalidate(const gfx::rect& r);
    std::string widget_text(std::string_view name) const;

    // ---- lists ----
    void add_list_row(_UI_ITEM* list, int value, int tag, const std::string& text,
                      const std::string& text2, std::uint32_t color, int align);
    void clear_list_rows(_UI_ITEM* list);

    // Walks the registry in its order; fn may return false to stop. Walks off the UI thread
    // hold `lock`.
    template <class F> void for_each_widget(F&& fn) const {
        for (const auto& chain : buckets_)
            for (const entry& e : chain)
                if (!invoke_continue(fn, e.item))
                    return;
    }
    // Bucket number and name of each entry, in walk order (for diagnostics and tests).
    std::vector<std::pair<int, std::string>> registry_layout() const;

    const gfx::image* load_png_resource(int id);

    // Guards the registry and the widget texts.
    mutable std::mutex lock;
    // The row that ends every list, in the window's language; set before the first paint.
    std::string list_end_text = "- End -";
    // The refresh thread sleeps here while nothing glides; pointer input kicks it.
    pass_timer refresh_timer;

    // ---- pointer state ----
    _UI_ITEM* focused = nullptr;
    int press_x = 0, press_y = 0;
    relaxed<int> drag_state;
    relaxed<int> dblclick_countdown;
    relaxed<int> pressed_row{-1};
    std::atomic<_UI_ITEM*> last_pressed{nullptr};
    _UI_ITEM* hovered = nullptr;
    _UI_ITEM* press_target = nullptr;
    relaxed<int> hand_cursor_active;

  private:
    struct entry {
        std::string name;
        _UI_ITEM* item;
    };
    template <class F> static bool invoke_continue(F& fn, _UI_ITEM* item) {
        if constexpr (std::is_same_v<decltype(fn(item)), bool>)
            return fn(item);
        else {
            fn(item);
            return true;
        }
    }
    _UI_ITEM* new_record();
    void store(const std::string& name, _UI_ITEM* item);

    std::atomic<platform::window_host*> owner_{nullptr};
    relaxed<int> current_page_;
    std::array<std::vector<entry>, registry_buckets> buckets_;
    std::vector<std::unique_ptr<_UI_ITEM>> records_;
    std::vector<std::unique_ptr<gfx::image>> images_;
    png_source pngs_;
};
