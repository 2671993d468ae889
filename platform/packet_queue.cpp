#include "platform/packet_queue.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace platform {

namespace {
std::int32_t saturated_sum(std::int32_t a, std::int32_t b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
} // namespace

bool is_movement_only(const raw_packet& packet) {
    const auto* m = std::get_if<mouse_packet>(&packet.data);
    return m && m->button_flags == 0;
}

bool packet_queue::post(raw_packet&& packet) {
    std::lock_guard lk(mutex_);
    const bool was_empty = packets_.empty();
    push_locked(std::move(packet));
    return was_empty;
}

bool packet_queue::post(std::vector<raw_packet>& batch) {
    std::lock_guard lk(mutex_);
    const bool was_empty = packets_.empty();
    for (raw_packet& p : batch)
        push_locked(std::move(p));
    batch.clear();
    return was_empty;
}

void packet_queue::push_locked(raw_packet&& packet) {
    if (packets_.size() >= capacity_)
        make_room_locked();
    packets_.push_back(std::move(packet));
    if (packets_.size() > peak_.load(std::memory_order_relaxed))
        peak_.store(packets_.size(), std::memory_order_relaxed);
}

// Merges the oldest movement-only packet into the next packet of the same device, so that the
// movement totals stay exact; only its report is lost. With nothing to merge the queue grows:
// a key or a button is never dropped.
void packet_queue::make_room_locked() {
    for (auto it = packets_.begin(); it != packets_.end(); ++it) {
        if (!is_movement_only(*it))
            continue;
        const auto& gone = std::get<mouse_packet>(it->data);
        const auto next = std::find_if(std::next(it), packets_.end(), [&](const raw_packet& p) {
            const auto* m = std::get_if<mouse_packet>(&p.data);
            return m && m->device == gone.device;
        });
        if (next == packets_.end())
            continue;
        auto& into = std::get<mouse_packet>(next->data);
        into.dx = saturated_sum(into.dx, gone.dx);
        into.dy = saturated_sum(into.dy, gone.dy);
        packets_.erase(it);
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
}

void packet_queue::take(packet_batch& out, std::size_t max) {
    // The last batch is freed outside the lock: the threads posting packets need not wait.
    out.clear();
    std::lock_guard lk(mutex_);
    if (packets_.size() <= max) {
        out.swap(packets_);
        return;
    }
    const auto end = packets_.begin() + static_cast<std::ptrdiff_t>(max);
    out.insert(out.end(), std::make_move_iterator(packets_.begin()), std::make_move_iterator(end));
    packets_.erase(packets_.begin(), end);
}

std::size_t packet_queue::size() const {
    std::lock_guard lk(mutex_);
    return packets_.size();
}

} // namespace platform
