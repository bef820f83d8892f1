#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Random guest programs for differential tests of the CPU: a starting machine, the code it runs and
// what happens to it from outside while it runs. Plain data only, so that a tool can hand a program to
// two builds of the core.
namespace vantle::test {

// splitmix64: small, fast and the same on every host, so that a seed replays anywhere.
class SplitMix64 {
  public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t next32() { return static_cast<uint32_t>(next() >> 32); }
    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{next32()} * n) >> 32); }
    // Uniform in [low, high].
    uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    bool percent(uint32_t p) { return below(100) < p; }

  private:
    uint64_t state_;
};

// A test device in the I/O window, registered at two adjacent halfwords so that word accesses reach it
// whole. Reads return a value that depends on the bus cycle count at the moment of the read; a write
// sets both wait states and may request an interrupt, in the middle of the instruction that made it.
inline constexpr uint32_t k_probe_address = 0x048000;
// A register that reads as two bytes kept in memory, which a write sets: the CPU's fast loop reads it
// without the device.
inline constexpr uint32_t k_plain_address = 0x048004;

struct ProbeWrite {
    int32_t ext_ram_wait;
    int32_t flash_wait;
    int vector;  // 0: no request
    int level;
};

// Bits 0-2 the external RAM wait, bits 3-5 the flash wait, bits 6-11 the vector (below 16: vector 7,
// which no mask holds back), bits 12-15 the level, where 0 requests nothing.
ProbeWrite decode_probe_write(uint16_t value);
uint16_t probe_read_value(uint32_t bus_cycles, uint32_t reads_so_far);

// Something done to the machine from outside between two instructions: before the instruction with
// index `before_step` (counted from 0 over the whole run).
struct ProgramEvent {
    enum class Kind : uint8_t { interrupt, wait_states };
    uint32_t before_step = 0;
    Kind kind = Kind::interrupt;
    int vector = 0;
    int level = 0;
    int32_t ext_ram_wait = 0;
    int32_t flash_wait = 0;
};

// One starting machine. The CPU fields not listed here keep their initial values: no EXT, slot or
// request pending, the trap table at 0x400.
struct RandomProgram {
    std::array<uint32_t, 16> r{};
    uint32_t pc = 0;
    uint32_t sp = 0;
    uint32_t psr = 0;
    uint32_t alr = 0;
    uint32_t ahr = 0;

    // Whole memories: internal RAM (vector table and often the code included), external RAM of any
    // size, and the flash array.
    std::vector<uint8_t> iram;
    std::vector<uint8_t> ext_ram;
    std::vector<uint8_t> flash;
    bool command_flash = true;  // the SST39VF command interface; otherwise a ROM that ignores writes

    int32_t ext_ram_wait = 2;
    int32_t flash_wait = 2;
    int32_t cycle_scale = 1;
    uint32_t bus_cycles = 0;     // the bus counter's start, sometimes just short of its wrap
    uint64_t cycle_counter = 0;  // the run loop's counter's start
    uint32_t code_address = 0;   // where the generated code starts, and its length
    uint32_t code_words = 0;

    std::vector<ProgramEvent> events;  // ascending by before_step
    uint32_t max_steps = 2000;         // instructions after which a run ends
};

RandomProgram make_random_program(uint64_t seed);

}  // namespace vantle::test
