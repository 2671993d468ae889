/*
 * Builds widget records, files them under their names and changes them later by name. A creation
 * call fills a fresh record and then stores it in the bucket its name hashes to; setters look the
 * name up, change the record and ask the owner window to repaint the area. Records and decoded
 * images belong to the manager, so the raw pointers handed out stay good until it is destroyed.
 * The lock covers the registry and the widget texts.
 */
#include "widgets/ui_mgr.h"

#include "platform/system.h"
#include "res/resources.h"
#include "widgets/text.h"

bool is_heading_text(const std::string& text) {
    return text.starts_with("_@");
}

bool is_selectable_text(const std::string& text) {
    return !text.starts_with("_@") && !text.starts_with("_#");
}

// Long names are sampled: 25 units give a step of 3, so units 0, 3 and so on to 24 are hashed,
// while names under 10 units are hashed whole. Names that differ only in skipped units share a
// bucket, where the full name tells them apart. Changing the step or the arithmetic changes the
// drawing order.
std::uint32_t registry_hash(std::string_view utf8_name) {
    const std::u16string units = utf8_to_utf16(utf8_name);
    const std::size_t n = units.size();
    const std::size_t step = n / 10 + 1;
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < n; i += step)
        hash = (hash * 16777619u) ^ units[i];
    return hash;
}

ui_mgr::ui_mgr() : ui_mgr(options{}) {}

ui_mgr::ui_mgr(options opts) : pngs_(std::move(opts.pngs)) {
    // An empty source would throw when called, so the embedded artwork takes its place.
    if (!pngs_)
        pngs_ = res::find_png;
}

ui_mgr::~ui_mgr() = default;

void ui_mgr::set_current_page(int page) {
    current_page_ = page;
    if (auto* w = owner())
        w->invalidate_all();
}

_UI_ITEM* ui_mgr::new_record() {
    // Each record has its own allocation, so its address holds when the vector grows.
    records_.push_back(std::make_unique<_UI_ITEM>());
    return records_.back().get();
}

// The creation calls come here last, so a thread that walks the registry under the lock never
// meets a half-filled record.
void ui_mgr::store(const std::string& name, _UI_ITEM* item) {
    std::lock_guard guard(lock);
    auto& chain = buckets_[registry_hash(name) % registry_buckets];
    for (entry& e : chain) {
        if (e.name == name) {
            // The replaced record stays allocated: pointer state may still refer to it.
            e.item = item;
            return;
        }
    }
    // New names go to the front, which gives the newest-first order within a bucket.
    chain.insert(chain.begin(), entry{name, item});
}

_UI_ITEM* ui_mgr::create_lamp(const std::string& name, int page, int x, int y, int width,
                              int height, std::uint32_t fill_color, std::uint32_t on_color,
                              const std::string& text, std::string_view) {
    _UI_ITEM* w = new_record();
    w->kind = widget_kind::lamp;
    w->page = page;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->fill_color = fill_color;
    w->on_color = on_color;
    w->text = text;
    w->counter_a = 0;
    w->font_index = 1; // its counters'
    store(name, w);
    return w;
}

_UI_ITEM* ui_mgr::create_toggle(const std::string& name, int page, int x, int y, int width,
                                int height, const std::string& text, std::uint32_t text_color,
                                int image_id, int group, int command) {
    _UI_ITEM* w = new_record();
    w->kind = widget_kind::toggle;
    w->page = page;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->text = text;
    w->text_color = text_color;
    // An id of 0 means no picture, and the image slot stays null.
    if (image_id != 0)
        w->images[0] = load_png_resource(image_id);
    w->group = group;
    w->command = command;
    w->checked = 0;
    w->visible = 1;
    w->enabled = 1;
    w->font_index = 7;
    store(name, w);
    return w;
}

// An image_id of 0 gives a widget of 100 by 32 and ignores the four alternates; otherwise the size
// comes from the main image.
_UI_ITEM* ui_mgr::create_widget(int image_id, const std::string& name, int kind, int x, int y,
                                const std::string& text, int page, int command, int visible,
                                int enabled, int image_id_1, int image_id_2, int image_id_3,
                                int image_id_4, std::string_view) {
    _UI_ITEM* w = new_record();
    w->kind = kind;
    w->x = x;
    w->y = y;
    w->text = text;
    w->page = page;
    w->command = command;
    w->visible = visible;
    w->enabled = enabled;
    w->checked = 0;
    if (image_id == 0) {
        w->width = 100;
        w->height = 32;
    } else {
        w->images[0] = load_png_resource(image_id);
        const int alternates[] = {image_id_1, image_id_2, image_id_3, image_id_4};
        // Slots 1 to 4 fall back to the main picture where no alternate is given, and each slot
        // decodes its own copy.
        for (int i = 0; i < 4; ++i)
            w->images[i + 1] = load_png_resource(alternates[i] ? alternates[i] : image_id);
        // Without its image the widget keeps the size it would have had with none.
        w->width = w->images[0] ? w->images[0]->width() : 100;
        w->height = w->images[0] ? w->images[0]->height() : 32;
    }
    if (kind == widget_kind::list)
        w->font_index = 9;
    store(name, w);
    return w;
}

_UI_ITEM* ui_mgr::create_label(const std::string& name, int page, const std::string& text, int x,
                               int y, int font_index, int width, int height,
                               std::uint32_t text_color, std::uint32_t fill_color, int image_id,
                               int visible, int enabled, std::string_view) {
    _UI_ITEM* w = new_record();
    w->kind = widget_kind::label;
    w->page = page;
    w->text = text;
    w->x = x;
    w->y = y;
    w->font_index = font_index;
    w->width = width;
    w->height = height;
    w->text_color = text_color;
    w->fill_color = fill_color;
    if (image_id != 0)
        w->images[0] = load_png_resource(image_id);
    w->visible = visible;
    w->enabled = enabled;
    store(name, w);
    return w;
}

// Takes no lock itself, because set_widget_text and widget_text call it with the mutex already
// held and that mutex cannot be locked twice by one thread. Other threads must hold it around the
// call.
_UI_ITEM* ui_mgr::find_widget(std::string_view name) const {
    const std::string key(name);
    const auto& chain = buckets_[registry_hash(key) % registry_buckets];
    for (const entry& e : chain)
        if (e.name == key)
            return e.item;
    return nullptr;
}

void ui_mgr::invalidate(const gfx::rect& r) {
    // Without an owner window the request is dropped; the changed values stay in the record.
    if (auto* w = owner())
        w->invalidate(r);
}

void ui_mgr::invalidate_widget(const _UI_ITEM* widget) {
    if (!widget)
        return;
    invalidate({widget->x, widget->y, widget->width + 1, widget->height + 1});
}

void ui_mgr::set_widget_size(std::string_view name, int width, int height) {
    _UI_ITEM* w = find_widget(name);
    if (!w)
        return;
    w->width = width;
    w->height = height;
    invalidate({w->x, w->y, width, height});
    const int rh = w->row_height;
    // The first 31 pixels are not counted and a partly shown row is: with rows of 34, a height of
    // 235 gives 204 / 34 + 1 = 7. A row height of 0 leaves the old count and avoids the division.
    if (rh != 0)
        w->visible_rows = (height - 31) / rh + 1;
}

// The text is swapped under the lock and the repaint is requested after it is released. When the
// places of both texts are known only the differing glyphs are invalidated, otherwise the whole
// widget.
void ui_mgr::set_widget_text(std::string_view name, const std::string& text) {
    _UI_ITEM* w;
    // Where both the text on screen and the new one have been drawn before, only the glyphs
    // they do not share are repainted.
    std::vector<gfx::rect> changed_glyphs;
    bool glyphs_known = false;
    {
        // Also called by the report-rate thread: the lookup must not race an insert.
        std::lock_guard guard(lock);
        w = find_widget(name);
        if (!w)
            return;
        // Both pointers lead into the painter's stored places, which the lock guards, so they are
        // used only inside this block. An unchanged text leaves them null and takes the
        // whole-widget path.
        const gfx::glyph_places* before = text != w->text ? w->places_of(w->text) : nullptr;
        const gfx::glyph_places* after = before ? w->places_of(text) : nullptr;
        if (after) {
            gfx::changed_glyphs(w->text, *before, text, *after, changed_glyphs);
            glyphs_known = true;
        }
        // Must follow the comparison above, which still reads the old text.
        w->text = text;
    }
    if (!glyphs_known) {
        invalidate_widget(w);
        return;
    }
    for (const gfx::rect& r : changed_glyphs)
        invalidate(r);
}

// Returns a copy made under the lock, since another thread may replace the text right afterwards.
// An unknown name gives an empty string.
std::string ui_mgr::widget_text(std::string_view name) const {
    std::lock_guard guard(lock);
    const _UI_ITEM* w = find_widget(name);
    return w ? w->text : std::string();
}

void ui_mgr::set_widget_visible(std::string_view name, int flag) {
    _UI_ITEM* w = find_widget(name);
    if (!w)
        return;
    w->visible = flag;
    invalidate_widget(w);
}

void ui_mgr::set_widget_checked(std::string_view name, int flag) {
    _UI_ITEM* w = find_widget(name);
    // An unchanged flag causes no repaint.
    if (!w || w->checked == flag)
        return;
    w->checked = flag;
    invalidate_widget(w);
}

// Clears the toggles that share the target's group, then checks the target. Group 0 means no
// group, so such a target is checked and nothing else changes.
void ui_mgr::select_in_group(_UI_ITEM* target) {
    if (!target)
        return;
    invalidate_widget(target);
    for_each_widget([&](_UI_ITEM* w) {
        if (w->group != 0 && w->kind == widget_kind::toggle && w->group == target->group) {
            // Hidden toggles are cleared too, but only visible ones need a repaint.
            w->checked = 0;
            if (w->visible)
                invalidate_widget(w);
        }
    });
    // Has to come after the walk, which clears the target along with the rest of its group.
    target->checked = 1;
}

void ui_mgr::add_list_row(_UI_ITEM* list, int value, int tag, const std::string& text,
                          const std::string& text2, std::uint32_t color, int align) {
    if (!list)
        return;
    // The braces follow the field order of _LIST_ITEM, which differs from the parameter order. No
    // repaint is requested here, so the caller asks for one once its rows are in.
    list->rows.push_back(_LIST_ITEM{text, value, tag, text2, align, color});
}

// Only the rows go; the selection and the scroll position keep their values.
void ui_mgr::clear_list_rows(_UI_ITEM* list) {
    if (list)
        list->rows.clear();
}

std::vector<std::pair<int, std::string>> ui_mgr::registry_layout() const {
    std::vector<std::pair<int, std::string>> out;
    for (int b = 0; b < registry_buckets; ++b)
        for (const entry& e : buckets_[b])
            out.emplace_back(b, e.name);
    return out;
}

// Each call decodes afresh and keeps the result for the life of the manager, so repeated ids are
// not shared. Returns null when decoding yields no image.
const gfx::image* ui_mgr::load_png_resource(int id) {
    auto img = gfx::decode_png(pngs_(id));
    if (!img)
        return nullptr;
    images_.push_back(std::move(img));
    return images_.back().get();
}
