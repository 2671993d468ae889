// The real waits of the feature report protocol: a transaction against a simulated device on
// the system clock should take the protocol's pauses (1 to 3 ms, delay_ms, 4 ms per status
// poll) and not noticeably longer.
#include "hid/feature_transaction.h"
#include "hid_sim.h"

#include <benchmark/benchmark.h>

namespace {

class echo_device : public sim::feature_model {
  protected:
    void answer(const std::uint8_t*, std::uint8_t*) override {}
};

// Args: delay_ms, busy status reads before ready, status reads before the reply.
void feature_transaction_wall_time(benchmark::State& state) {
    const int delay = static_cast<int>(state.range(0));
    const int busy = static_cast<int>(state.range(1));
    const int late = static_cast<int>(state.range(2));
    sim::bus bus;
    auto dev = std::make_shared<echo_device>();
    dev->info.path = "/dev/hidraw0|mi_00";
    dev->info.feature_length = 9;
    bus.add(dev);
    hid::system_timing timing;
    hid::transaction_owner owner(bus, timing);
    for (auto _ : state) {
        dev->busy_reads = busy;
        dev->late_reads = late;
        std::uint8_t frame[9] = {0, 0x02};
        benchmark::DoNotOptimize(
            hid::feature_transaction(owner, dev->info.path, frame, frame, delay));
    }
    const int expected = (delay > 4 ? 2 : 1) + delay + (delay > 4 ? 3 : 1) + 4 * (busy + late);
    state.counters["expected_ms"] = expected;
}
BENCHMARK(feature_transaction_wall_time)
    ->Args({0, 0, 0})
    ->Args({3, 0, 0})
    ->Args({10, 0, 0})
    ->Args({0, 5, 0})
    ->Args({3, 0, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
