// The real waits of the feature report protocol: a transaction against a simulated device on
// the system clock should take the protocol's pauses (1 to 3 ms, delay_ms, 4 ms per status
// poll) and not noticeably longer.
#include "hid/feature_transaction.h"
#include "hid_sim.h"
#include "platform/linux/hidraw_bus.h"

#include <fcntl.h>
#include <unistd.h>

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

// The report waits of the Linux layer, on pipes: a read with nothing to read ends after 20 ms,
// a write stuck in the kernel is given up after 8 ms.
void read_wait_when_nothing_comes(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    hid::interface_info info;
    info.input_length = 9;
    auto dev = platform::make_hidraw_device(fds[0], info, {false, {0}, -1, -1, "", {}, "", {}});
    std::uint8_t buf[9];
    for (auto _ : state)
        benchmark::DoNotOptimize(dev->read_report(buf));
    state.counters["expected_ms"] = hid::read_wait_ms;
    close(fds[1]);
}
BENCHMARK(read_wait_when_nothing_comes)->Unit(benchmark::kMillisecond)->Iterations(20);

void write_wait_when_the_device_is_stuck(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::vector<std::uint8_t> block(4096, 0);
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    hid::interface_info info;
    info.output_length = 9;
    auto dev = platform::make_hidraw_device(fds[1], info, {false, {0}, -1, -1, "", {}, "", {}});
    const std::uint8_t request[9] = {1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dev->write_report(request));
        state.PauseTiming();
        // Let the stuck write through so that the next one blocks afresh.
        std::vector<std::uint8_t> drain(8192);
        while (read(fds[0], drain.data(), drain.size()) == static_cast<ssize_t>(drain.size())) {
        }
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        while (write(fds[1], block.data(), block.size()) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);
        state.ResumeTiming();
    }
    state.counters["expected_ms"] = hid::write_wait_ms;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::vector<std::uint8_t> drain(1 << 20);
    while (read(fds[0], drain.data(), drain.size()) > 0) {
    }
    dev.reset();
    close(fds[0]);
}
BENCHMARK(write_wait_when_the_device_is_stuck)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
