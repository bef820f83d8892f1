// The save RAM as a front end keeps it: whatever happens between frames, and whichever save file the
// front end hands back, no byte the guest programmed into flash is lost, and a save file that is not a
// PFI image leaves the flash as the image has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guest_machine.h"

namespace vantle::test {
namespace {

// A log of records spread over the flash, 0x6002 bytes apart from flash offset 0x10000; a record holds its
// sequence number, 1 for the first. Each boot finds the first free record and programs the next three,
// a long spin apart, so that one boot spans several frames.
constexpr uint32_t k_log = 0x10000;
constexpr uint32_t k_record_stride = 0x6002;
constexpr int k_records_per_boot = 3;
constexpr int k_boot_frames = 10;  // enough for a whole boot
constexpr uint32_t k_sector = 0x1000;

const std::string k_sequence_log = R"(
        li      %r4, 0xC10000
        ld.w    %r13, 1
        li      %r3, 0xFFFF
        li      %r5, 0x6002
find:   ld.uh   %r1, [%r4]
        cmp     %r1, %r3
        jreq    found
        add     %r4, %r5
        add     %r13, 1
        jp      find
found:  ld.w    %r6, 3
write:  ld.w    %r12, %r4
        call    program_half
        add     %r4, %r5
        add     %r13, 1
        li      %r2, 60000
spin:   sub     %r2, 1
        jrne    spin
        sub     %r6, 1
        jrne    write
)" + std::string(k_idle_loop);

uint32_t record_offset(int index) {
    return k_log + static_cast<uint32_t>(index) * k_record_stride;
}

uint32_t record_sector(int index) {
    return record_offset(index) / k_sector;
}

// `save` (a PFI image with its flash at offset 40) with records 1 to `count` programmed.
std::vector<uint8_t> with_records(std::vector<uint8_t> save, int count) {
    for (int i = 0; i < count; ++i) {
        const std::size_t at = k_pfi_header + record_offset(i);
        if (at + 2 > save.size()) {
            ADD_FAILURE() << "record " << i + 1 << " lies past the flash";
            break;
        }
        store16(&save[at], static_cast<uint16_t>(i + 1));
    }
    return save;
}

// The number of records in the save RAM; fails the test unless the save RAM is exactly `base` with that
// many records, so that nothing the guest programmed is missing and nothing else has changed.
int logged(const GuestMachine& m, const std::vector<uint8_t>& base) {
    const std::vector<uint8_t> save = m.save_ram();
    int count = 0;
    while (k_pfi_header + record_offset(count) + 2 <= save.size() &&
           load16(&save[k_pfi_header + record_offset(count)]) == count + 1)
        ++count;
    EXPECT_TRUE(save == with_records(base, count))
        << "save RAM differs from the log of " << count << " records";
    return count;
}

// What a front end does with a stored save file after a load: it copies as much as the core's save RAM
// holds.
void hand_back(GuestMachine& m, const std::vector<uint8_t>& save) {
    ASSERT_NE(m.save_ram_data(), nullptr);
    const std::size_t size = std::min<std::size_t>(save.size(), m.fe.core.get_memory_size(0));
    std::copy_n(save.begin(), size, m.save_ram_data());
}

enum class Action {
    load,          // a fresh load, no save file
    reset,         // retro_reset
    reload,        // unload, then load with the save file handed back
    replace,       // load again over the running game, with its save file handed back
    restart,       // deinit and init the core, then load with the save file handed back
    options,       // both options changed and reported through the variable-update command
    failed_parse,  // a load of an image whose header is refused
    failed_load,   // a load of an image whose header parses but whose flash cannot be loaded
};

bool boots(Action action) {
    return action != Action::options && action != Action::failed_parse && action != Action::failed_load;
}

struct Step {
    Action action;
    int frames;  // run after the action: 1 stops within the boot, k_boot_frames lets it end
};

TEST(SavePersistence, NothingTheGuestProgrammedIsLost) {
    const std::vector<uint8_t> image = guest_image(k_sequence_log);
    std::vector<uint8_t> refused = image;
    store32(&refused[0], 0x50464A00);
    std::vector<uint8_t> unloadable = image;
    store32(&unloadable[36], 0xC00000);

    constexpr int k = k_boot_frames;
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"resets", {{Action::load, k}, {Action::reset, k}, {Action::reset, 1}, {Action::reset, k}}},
        {"reloads", {{Action::load, k}, {Action::reload, k}, {Action::reload, 1}, {Action::reload, k}}},
        {"core restarts",
         {{Action::load, 1}, {Action::restart, k}, {Action::restart, 1}, {Action::restart, k}}},
        {"loads over the running game", {{Action::load, k}, {Action::replace, 1}, {Action::replace, k}}},
        {"option changes",
         {{Action::load, 1},
          {Action::options, k},
          {Action::reset, 1},
          {Action::options, 1},
          {Action::options, k}}},
        {"failed loads",
         {{Action::load, 1},
          {Action::failed_parse, 1},
          {Action::failed_load, k},
          {Action::reset, 1},
          {Action::failed_load, k},
          {Action::reload, k}}},
        {"all of them",
         {{Action::load, k},
          {Action::reset, 1},
          {Action::reload, 1},
          {Action::options, 1},
          {Action::failed_load, 1},
          {Action::restart, k},
          {Action::failed_parse, k},
          {Action::replace, 1},
          {Action::reset, k},
          {Action::reload, k}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        int records = 0;     // programmed so far, as the save RAM shows them
        int boot_start = 0;  // records when the current boot started
        bool swapped = false;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            const std::vector<uint8_t> save = m.save_ram();
            switch (step.action) {
                case Action::load: ASSERT_TRUE(m.load(image)); break;
                case Action::reset: m.fe.core.reset(); break;
                case Action::reload:
                    m.fe.core.unload_game();
                    ASSERT_EQ(m.fe.core.get_memory_size(0), 0u);
                    ASSERT_TRUE(m.load(image));
                    hand_back(m, save);
                    break;
                case Action::replace:
                    ASSERT_TRUE(m.load(image));
                    hand_back(m, save);
                    break;
                case Action::restart:
                    m.fe.core.unload_game();
                    m.fe.core.deinit();
                    m.fe.core.init();
                    ASSERT_TRUE(m.load(image));
                    hand_back(m, save);
                    break;
                case Action::options:
                    swapped = !swapped;
                    m.fe.variables["vantle_swap_ab"] = swapped ? "on" : "off";
                    m.fe.variables["vantle_tick_burst"] = swapped ? "2000" : "16000";
                    m.fe.variables_updated = true;
                    break;
                case Action::failed_parse: ASSERT_FALSE(m.load(refused)); break;
                case Action::failed_load: ASSERT_FALSE(m.load(unloadable)); break;
            }
            if (boots(step.action)) boot_start = records;
            // The action itself changes nothing the guest wrote.
            EXPECT_EQ(logged(m, image), records);

            EXPECT_EQ(m.run(step.frames), "");
            m.fe.variables_updated = false;
            const int now = logged(m, image);
            EXPECT_GE(now, records);
            EXPECT_LE(now, boot_start + k_records_per_boot);
            if (step.frames == k_boot_frames) {
                EXPECT_EQ(now, boot_start + k_records_per_boot);
            } else if (boots(step.action)) {
                EXPECT_LT(now, boot_start + k_records_per_boot) << "the boot ends within a frame";
            }
            records = now;
        }
    }
}

// The front end hands a save file to whatever image it loads, copying no more than the save RAM holds;
// the core applies it whenever its header passes, whatever flash size that header declares. A smaller
// save replaces the start of a larger flash, a larger one is cut to the smaller flash, and either way
// the guest goes on from its log.
TEST(SavePersistence, SaveFileCarriesOverToAnotherFlashSize) {
    PfiLayout two_mib;
    two_mib.flash_size = 0x200000;
    const std::vector<uint8_t> small = guest_image(k_sequence_log);
    std::vector<uint8_t> large = guest_image(k_sequence_log, two_mib);
    // Above the smaller flash: only the larger image has it, and only its own save RAM keeps it.
    std::fill_n(large.begin() + k_pfi_header + 0x100000, k_sector, uint8_t{0x5A});

    struct Row {
        const char* name;
        const std::vector<uint8_t>& first;
        const std::vector<uint8_t>& second;
    };
    const Row rows[] = {
        {"512 KiB save to a 2 MiB image", small, large},
        {"2 MiB save to a 512 KiB image", large, small},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        ASSERT_TRUE(m.load(row.first));
        m.run(k_boot_frames);
        ASSERT_EQ(logged(m, row.first), k_records_per_boot);
        const std::vector<uint8_t> save = m.save_ram();
        ASSERT_EQ(save.size(), row.first.size());

        m.fe.core.unload_game();
        ASSERT_TRUE(m.load(row.second));
        hand_back(m, save);
        // The save file's own header included: the first bytes are the save file's, the rest the image's.
        std::vector<uint8_t> handed = row.second;
        std::copy_n(save.begin(), std::min(save.size(), handed.size()), handed.begin());
        ASSERT_TRUE(m.save_ram() == handed);

        m.run(k_boot_frames);
        EXPECT_EQ(logged(m, handed), 2 * k_records_per_boot);

        // And the save the second image leaves works with it again.
        const std::vector<uint8_t> second_save = m.save_ram();
        m.fe.core.unload_game();
        ASSERT_TRUE(m.load(row.second));
        hand_back(m, second_save);
        m.run(k_boot_frames);
        EXPECT_EQ(logged(m, handed), 3 * k_records_per_boot);
    }
}

// A save file that fails the header test is not applied, and the core says why in one line: the guest
// boots on the image's flash and starts its log anew, and the save RAM is the image's own again, so that
// what the guest writes from then on reaches a save file the next load accepts.
TEST(SavePersistence, SaveFileThatIsNoPfiImageLeavesTheImagesFlash) {
    const std::vector<uint8_t> image = guest_image(k_sequence_log);
    enum class Fill { none, zeros, ones, noise };
    struct Row {
        const char* name;
        Fill fill;            // every byte set so
        std::size_t at;       // else this header byte of a valid save...
        uint8_t value;        // ...set to this
        const char* refusal;  // the core's reason; null where the save is applied
    };
    const Row rows[] = {
        {"all zeros", Fill::zeros, 0, 0, "invalid PFI signature (got 0x00000000)"},
        {"all 0xFF", Fill::ones, 0, 0, "invalid PFI signature (got 0xFFFFFFFF)"},
        {"noise", Fill::noise, 0, 0, "invalid PFI signature (got 0x"},
        {"signature byte 1", Fill::none, 1, 0x48, "invalid PFI signature (got 0x50464800)"},
        {"signature byte 3", Fill::none, 3, 0x00, "invalid PFI signature (got 0x00464900)"},
        {"SYSTEMINFO.size 0", Fill::none, 8, 0x00, "SYSTEMINFO.size mismatch (expected 32, got 0)"},
        {"SYSTEMINFO.size high byte", Fill::none, 9, 0x01, "SYSTEMINFO.size mismatch (expected 32, got 288)"},
        {"signature byte 0 is not checked", Fill::none, 0, 0xA5, nullptr},
        {"pffs_end is not checked", Fill::none, 38, 0x00, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestMachine m;
        ASSERT_TRUE(m.load(image));
        m.run(k_boot_frames);
        m.fe.core.reset();
        m.run(k_boot_frames);
        std::vector<uint8_t> handed = m.save_ram();
        ASSERT_TRUE(handed == with_records(image, 2 * k_records_per_boot));
        uint32_t noise = 0x2545F491;
        switch (row.fill) {
            case Fill::none: handed[row.at] = row.value; break;
            case Fill::zeros: std::fill(handed.begin(), handed.end(), uint8_t{0}); break;
            case Fill::ones: std::fill(handed.begin(), handed.end(), uint8_t{0xFF}); break;
            case Fill::noise:
                for (uint8_t& b : handed) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    b = static_cast<uint8_t>(noise);
                }
                break;
        }
        const bool applied = row.refusal == nullptr;
        // A mark in each logged sector shows which of them the guest programs after the load.
        for (int i = 0; i < 2 * k_records_per_boot; ++i)
            handed[k_pfi_header + record_sector(i) * k_sector + 0x800] = 0x42;

        m.fe.core.unload_game();
        ASSERT_TRUE(m.load(image));
        hand_back(m, handed);
        const std::string printed = m.run(k_boot_frames);
        if (applied) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed.rfind(std::string("vantle_libretro: save not used: ") + row.refusal, 0), 0u)
                << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }

        const std::vector<uint8_t> expected =
            applied ? with_records(handed, 3 * k_records_per_boot) : with_records(image, k_records_per_boot);
        EXPECT_TRUE(m.save_ram() == expected);
    }
}

}  // namespace
}  // namespace vantle::test
