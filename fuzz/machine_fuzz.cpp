// The whole machine through the libretro entry points. The input decides a guest program (structured to
// reach the devices: I/O register writes with plausible values, DMA blocks for the LCD and the sound,
// timers and interrupts, clock changes, flash programming, and some raw instruction words), the image
// built around it, a save file handed over before the first frame, and a sequence of frames with
// joypad states, option changes, resets, reloads and failed loads of other images. After every frame:
// one picture of the advertised size, 533 or 534 audio frames, a bounded host time, a save RAM that
// mirrors the flash, so nothing the guest wrote is lost, and a CPU stopped by a fault has that fault's
// block, with its register dump, in the reports since the last reset.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "asm/pfi_builder.h"
#include "core/core_state.h"
#include "core/libretro_api.h"
#include "diag/text_format.h"
#include "machine/machine_debug.h"

namespace {

using vantle::format;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// What the front end answers and what it saw.
struct FrontEnd {
    std::string swap_ab = "off";
    std::string tick_burst = "4000";
    bool updated = false;
    uint16_t joypad = 0;  // bit per button id
    unsigned video_calls = 0;
    bool video_ok = true;
    unsigned audio_calls = 0;
    std::size_t audio_frames = 0;
};
FrontEnd fe;

// The machine's reports of one input, kept in memory; `since` is where those since the last load or
// reset begin.
struct Reports {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    std::size_t since = 0;

    // The loaded machine writes here from now on.
    void watch() {
        if (vantle::core_state.machine)
            vantle::MachineDebug(*vantle::core_state.machine).write_reports_to(out);
        mark();
    }
    void mark() {
        std::fflush(out);
        since = size;
    }
    bool hold_a_fault_block() {
        std::fflush(out);
        const std::string_view recent(text + since, size - since);
        const std::size_t block = recent.find("\n--- FAULT [");
        return block != std::string_view::npos &&
               recent.find("Registers:\n", block) != std::string_view::npos;
    }
};
Reports reports;

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case k_env_get_core_options_version: *static_cast<unsigned*>(data) = 2; return true;
        case k_env_set_core_options_v2:
        case k_env_set_pixel_format:
        case k_env_set_input_descriptors: return true;
        case k_env_get_variable: {
            auto* variable = static_cast<retro_variable*>(data);
            const std::string key = variable->key;
            if (key == "vantle_swap_ab")
                variable->value = fe.swap_ab.c_str();
            else if (key == "vantle_tick_burst")
                variable->value = fe.tick_burst.c_str();
            else
                return false;
            return true;
        }
        case k_env_get_variable_update:
            *static_cast<bool*>(data) = fe.updated;
            fe.updated = false;
            return true;
        default: return false;
    }
}
void video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    ++fe.video_calls;
    fe.video_ok = fe.video_ok && data != nullptr && width == 128 && height == 88 && pitch == 256;
}
std::size_t audio(const int16_t* data, std::size_t frames) {
    ++fe.audio_calls;
    fe.audio_frames = data != nullptr ? frames : 0;
    return frames;
}
void poll() {}
int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (port != 0 || device != k_device_joypad || index != 0 || id > 15) return 0;
    return static_cast<int16_t>((fe.joypad >> id) & 1);
}

// Registers worth writing: every device's, with the interrupt controller's and the DMA channels' often.
constexpr std::array<uint32_t, 56> k_registers{
    0x040140, 0x040144, 0x040146, 0x040148, 0x04014A, 0x04014C, 0x04014E, 0x040180, 0x040150, 0x040152,
    0x040154, 0x040156, 0x040158, 0x04015A, 0x040160, 0x040162, 0x040164, 0x040168, 0x04016C, 0x040170,
    0x0401F4, 0x0401F6, 0x0401F8, 0x040260, 0x040262, 0x040266, 0x040268, 0x040270, 0x040272, 0x040274,
    0x040280, 0x040282, 0x040284, 0x04029E, 0x0402C0, 0x0402C2, 0x0402CA, 0x0402CC, 0x0402CE, 0x0402D0,
    0x0402D8, 0x048120, 0x048126, 0x04812A, 0x048134, 0x048136, 0x048180, 0x048182, 0x048186, 0x048188,
    0x04818E, 0x048220, 0x04822C, 0x048230, 0x04823C, 0x048250,
};

constexpr std::array<uint32_t, 6> k_sources{0x000000, 0x001F00, 0x100000, 0x13FFF0, 0xC00000, 0x0402C0};

std::string store(uint32_t address, uint32_t value, char width) {
    return format("        li      %r0, 0x{:X}\n        li      %r1, 0x{:X}\n        ld.{} [%r0], %r1\n",
                  address, value, std::string(1, width));
}

std::string snippet(FuzzedDataProvider& in, int index) {
    switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1: {
            const uint32_t address = in.ConsumeBool() ? in.PickValueInArray(k_registers)
                                                      : 0x040000 + 2 * in.ConsumeIntegralInRange(0, 0x7FFF);
            const char width = in.PickValueInArray({'b', 'h', 'h', 'w'});
            const uint32_t aligned = width == 'w' ? address & ~3u : width == 'h' ? address & ~1u : address;
            return store(aligned + (width == 'b' ? in.ConsumeIntegralInRange(0, 1) : 0),
                         in.ConsumeIntegral<uint32_t>(), width);
        }
        case 2: {
            // An LCD block: the line, channel 0's count and source, its enable, then the starting byte.
            const uint32_t source =
                in.ConsumeBool() ? in.PickValueInArray(k_sources) : in.ConsumeIntegral<uint32_t>();
            // Every frame may end in one block of up to 2^24 bytes, slow to move under the sanitizers;
            // the unit tests take the whole range, so here one in eight is up to 2^18.
            const uint32_t count = in.ConsumeIntegralInRange(0, 7) != 0
                                       ? in.ConsumeIntegralInRange(0, 4000)
                                       : in.ConsumeIntegralInRange(0, 1 << 18);
            return store(0x0402D9, in.ConsumeIntegralInRange(0, 3), 'b') +
                   store(0x048220, count & 0xFFFF, 'h') + store(0x048222, count >> 16, 'h') +
                   store(0x048224, source & 0xFFFF, 'h') + store(0x048226, source >> 16, 'h') +
                   store(0x04822C, 1, 'h') + store(0x0401F5, in.ConsumeIntegral<uint8_t>(), 'b');
        }
        case 3: {
            // A sound block: the PWM period, channel 1's count and source, its end interrupt, its enable.
            const uint32_t source = in.PickValueInArray(k_sources);
            const uint32_t count =
                in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 5000) : in.ConsumeIntegral<uint32_t>();
            return store(0x048188, in.ConsumeIntegral<uint16_t>(), 'h') +
                   store(0x048230, count & 0xFFFF, 'h') + store(0x048232, count >> 16, 'h') +
                   store(0x048234, source & 0xFFFF, 'h') + store(0x048236, source >> 16, 'h') +
                   store(0x040263, 0x10, 'b') + store(0x040271, 2, 'b') +
                   store(0x04823C, in.ConsumeIntegralInRange(0, 1), 'h');
        }
        case 4: {
            // A timer running with its interrupts enabled, then interrupts on.
            const bool wide = in.ConsumeBool();
            const uint32_t channel = in.ConsumeIntegralInRange(0, wide ? 5 : 3);
            std::string text = store(wide ? 0x040147 + channel : 0x04014D + channel / 2,
                                     in.ConsumeIntegral<uint8_t>() | 0x88, 'b');
            if (wide) {
                text += store(0x048180 + 8 * channel, in.ConsumeIntegral<uint16_t>(), 'h');
                text += store(0x048182 + 8 * channel, in.ConsumeIntegralInRange(0, 3000), 'h');
                text += store(0x048186 + 8 * channel, 3, 'b');
            } else {
                text += store(0x040161 + 4 * channel, in.ConsumeIntegral<uint8_t>(), 'b');
                text += store(0x040160 + 4 * channel, 3, 'b');
            }
            text += store(0x040266, 0x77, 'b') + store(0x040269, 0x77, 'b') + store(0x040272, 0xCC, 'b') +
                    store(0x040275, 0x0F, 'b');
            return text + "        ld.w    %r1, %psr\n        or      %r1, 0x10\n        ld.w    %psr, %r1\n";
        }
        case 5: {
            // Raw words: anything, undefined ones, EXT chains and delayed branches included.
            std::string text;
            const int words = in.ConsumeIntegralInRange(1, 4);
            for (int i = 0; i < words; ++i)
                text += format("        .half   0x{:X}\n", in.ConsumeIntegral<uint16_t>());
            return text;
        }
        case 6:
            return in.PickValueInArray(
                {"        halt\n", "        slp\n", "        int     1\n", "        nop\n"});
        case 7: {
            // Flash programming through the SST39VF commands, or a raw write into the flash window.
            const uint32_t address = 0xC00000 + (in.ConsumeIntegralInRange(0x1000, 0x7FFFF) & ~1u);
            if (in.ConsumeBool()) {
                return format(
                    "        li      %r12, 0x{:X}\n        li      %r13, 0x{:X}\n        call    "
                    "program_half\n",
                    address, in.ConsumeIntegral<uint16_t>());
            }
            if (in.ConsumeBool())
                return format("        li      %r12, 0x{:X}\n        call    erase_sector\n",
                              address & ~0xFFFu);
            return store(address, in.ConsumeIntegral<uint16_t>(), 'h');
        }
        case 8:
            // The CPU clock: the option's divider or the ports' source.
            return in.ConsumeBool() ? store(0x040180, in.ConsumeIntegral<uint8_t>(), 'b')
                                    : store(0x0402D1, in.ConsumeIntegral<uint8_t>(), 'b');
        case 9: {
            const uint32_t address = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 0x2FFF)
                                                      : 0x100000 + in.ConsumeIntegralInRange(0, 0x3FFFF);
            return store(address & ~3u, in.ConsumeIntegral<uint32_t>(), 'w');
        }
        case 10: return store(0x0402C4 - 2 * (index & 1), in.ConsumeIntegral<uint16_t>(), 'h');
        default: {
            // A key interrupt on either key byte.
            return store(0x0402CA, in.ConsumeIntegral<uint8_t>(), 'b') +
                   store(0x0402CC, in.ConsumeIntegral<uint16_t>(), 'h') +
                   store(0x0402CE, in.ConsumeIntegral<uint16_t>(), 'h') + store(0x040262, 0x33, 'b') +
                   store(0x040270, 0x30, 'b');
        }
    }
}

std::string program(FuzzedDataProvider& in) {
    // Every vector leads to a handler that returns at once; the snippets then run in a loop.
    std::string text = R"(
start:  li      %r0, 0x2000
        ld.w    %sp, %r0
        li      %r0, 0x400
        li      %r1, ack
        li      %r2, 72
vectors:
        ld.w    [%r0]+, %r1
        sub     %r2, 1
        jrne    vectors
again:
)";
    const int count = in.ConsumeIntegralInRange(1, 24);
    for (int i = 0; i < count; ++i)
        text += snippet(in, i);
    text += "        jp      again\nack:    reti\n";
    return text;
}

// The SST39VF routines every guest program ends with, from the examples.
const std::string& flash_routines() {
    static const std::string text = [] {
        std::ifstream file(VANTLE_SOURCE_DIR "/examples/sst39vf.s");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    require(!text.empty());
    return text;
}

std::optional<std::vector<uint8_t>> image(FuzzedDataProvider& in) {
    vantle::PfiLayout layout;
    layout.flash_size = in.PickValueInArray({0x80000u, 0x80000u, 0x200000u, 0x20000u, 0x80001u});
    layout.sys_clock = in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) {
        layout.sram_start = in.ConsumeIntegral<uint32_t>();
        layout.sram_end = in.ConsumeIntegral<uint32_t>();
    }
    try {
        std::vector<uint8_t> bytes =
            vantle::build_pfi(vantle::assemble(program(in) + flash_routines(), 0xC00100), layout);
        // Now and then a header field goes wrong.
        if (in.ConsumeIntegralInRange(0, 7) == 0)
            bytes[in.ConsumeIntegralInRange(0, 39)] = in.ConsumeIntegral<uint8_t>();
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A save file for `image`: none, the image's own, one with changed flash bytes, a short one, one with a
// bad signature, or noise.
void hand_over_save(FuzzedDataProvider& in, const std::vector<uint8_t>& image) {
    auto* ram = static_cast<uint8_t*>(retro_get_memory_data(0));
    const std::size_t size = retro_get_memory_size(0);
    if (ram == nullptr || size == 0) return;
    const int kind = in.ConsumeIntegralInRange(0, 5);
    if (kind == 0) return;
    std::vector<uint8_t> save(image.begin(), image.begin() + std::min(image.size(), size));
    if (kind == 2 || kind == 5) {
        for (int i = in.ConsumeIntegralInRange(1, 64); i > 0 && !save.empty(); --i)
            save[in.ConsumeIntegralInRange<std::size_t>(0, save.size() - 1)] = in.ConsumeIntegral<uint8_t>();
    }
    if (kind == 3) save.resize(in.ConsumeIntegralInRange<std::size_t>(0, save.size()));
    if (kind == 4 && save.size() > 4) save[1] ^= 0x40;
    std::memcpy(ram, save.data(), save.size());
}

// One frame, and what must hold after it.
void run_frame() {
    const unsigned videos = fe.video_calls;
    const unsigned audios = fe.audio_calls;
    const auto start = std::chrono::steady_clock::now();
    retro_run();
    const auto took = std::chrono::steady_clock::now() - start;
    require(took < std::chrono::seconds(5));
    const vantle::CoreState& state = vantle::core_state;
    if (!state.machine) return;
    require(fe.video_calls == videos + 1 && fe.video_ok);
    require(fe.audio_calls == audios + 1 && (fe.audio_frames == 533 || fe.audio_frames == 534));
    // Every flash byte, written by the guest or not, is in the save RAM at the end of the frame.
    const uint8_t* save = static_cast<const uint8_t*>(retro_get_memory_data(0));
    const std::vector<uint8_t> mirror = state.machine->save_image();
    const std::size_t header = state.machine->save_header_size();
    require(save != nullptr && retro_get_memory_size(0) == mirror.size());
    require(std::memcmp(save + header, mirror.data() + header, mirror.size() - header) == 0);
    // Only a fault stops the CPU, and its first report at its site is written whatever else the frame
    // reported.
    if (vantle::MachineDebug(*state.machine).stopped()) require(reports.hold_a_fault_block());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    FuzzedDataProvider in(data, length);
    fe = FrontEnd{};
    retro_set_environment(&environment);
    retro_init();
    retro_set_video_refresh(&video);
    retro_set_audio_sample_batch(&audio);
    retro_set_input_poll(&poll);
    retro_set_input_state(&input);

    reports = Reports{};
    reports.out = open_memstream(&reports.text, &reports.size);
    require(reports.out != nullptr);

    const std::optional<std::vector<uint8_t>> game = image(in);
    if (game) {
        const retro_game_info info{nullptr, game->data(), game->size(), nullptr};
        if (retro_load_game(&info)) {
            reports.watch();
            hand_over_save(in, *game);
        }
        for (int op = in.ConsumeIntegralInRange(1, 8); op > 0 && in.remaining_bytes() > 0; --op) {
            switch (in.ConsumeIntegralInRange(0, 9)) {
                case 0:
                    retro_reset();
                    reports.mark();
                    break;
                case 1:
                    fe.swap_ab = in.PickValueInArray({"on", "off", "", "ON"});
                    fe.tick_burst = in.PickValueInArray(
                        {"2000", "16000", "0", "-1", "499", "4294967296", "abc", "12000", "1"});
                    fe.updated = true;
                    break;
                case 2: {
                    // Unloaded and loaded again, with the save RAM handed back as a front end does.
                    const auto* ram = static_cast<const uint8_t*>(retro_get_memory_data(0));
                    const std::vector<uint8_t> kept(ram, ram + retro_get_memory_size(0));
                    retro_unload_game();
                    const bool loaded = retro_load_game(&info);
                    if (loaded) reports.watch();
                    if (loaded && kept.size() == retro_get_memory_size(0))
                        std::memcpy(retro_get_memory_data(0), kept.data(), kept.size());
                    break;
                }
                case 3: {
                    // Another image that does not load leaves this one running, save RAM and all.
                    const std::vector<uint8_t> junk =
                        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 80));
                    const retro_game_info other{nullptr, junk.data(), junk.size(), nullptr};
                    const void* ram = retro_get_memory_data(0);
                    const bool loaded = retro_load_game(&other);
                    require(loaded || retro_get_memory_data(0) == ram);
                    if (loaded) {
                        reports.watch();
                        op = 1;  // a junk image that happens to load ends the sequence
                    }
                    break;
                }
                default:
                    for (int frames = in.ConsumeIntegralInRange(1, 3); frames > 0; --frames) {
                        fe.joypad = in.ConsumeIntegral<uint16_t>();
                        run_frame();
                    }
            }
        }
    }
    retro_unload_game();
    retro_deinit();
    std::fclose(reports.out);
    std::free(reports.text);
    return 0;
}
