/*
 * Turns a 64-bit seed into a guest program with the machine state around it: memories, registers,
 * trap vectors, code, and a list of interrupts and wait-state changes. Generator works in stages
 * that share one random stream and one RandomProgram, and later stages read the sizes and
 * addresses that earlier ones chose. The code is built from weighted pieces of one or more
 * instruction words, biased so that jumps land in the program and pointers hit memory, with rarer
 * cases that miss. Two free functions define how a probe register decodes a write and what it
 * returns on a read.
 */
#include "support/random_program.h"

#include <algorithm>
#include <utility>

#include "base/address_map.h"
#include "base/little_endian.h"

namespace vantle::test {

// Bits 0-2 and 3-5 are two small counts, bits 6-11 a vector and bits 12-15 a level: 0x3512 gives
// 2, 2, vector 20 and level 3. Level 0 clears the vector too, and with any other level a vector
// below 16 becomes 7.
ProbeWrite decode_probe_write(uint16_t value) {
    const int vector = (value >> 6) & 63;
    const int level = value >> 12;
    return {value & 7, (value >> 3) & 7, level == 0 ? 0 : (vector < 16 ? 7 : vector), level};
}

// The value depends on the bus clock and on the number of reads before it, so a read that comes a
// cycle late or is made twice shows up as different data. With no reads so far, cycle 1 gives
// 0x9E37 and cycle 2 gives 0x3C6E; one earlier read turns the first into 0x9E36.
uint16_t probe_read_value(uint32_t bus_cycles, uint32_t reads_so_far) {
    return static_cast<uint16_t>(((bus_cycles * 0x9E3779B1u) >> 16) ^ reads_so_far);
}

namespace {

constexpr uint32_t k_trap_table = 0x400;
constexpr uint32_t k_vectors = 64;
// The trap table ends at 0x400 + 4 * 64 = 0x500, and the longest program from here, 256 words plus
// the rest of its last piece, ends well below the data at 0x1000.
constexpr uint32_t k_iram_code = 0x800;
constexpr uint32_t k_iram_data = 0x1000;  // 0x1000-0x17FF: what pointers into internal RAM mostly aim at
constexpr uint32_t k_iram_data_size = 0x800;
constexpr uint32_t k_stack_low = 0x1C00;  // 0x1C00-0x1FFF: the stack, seeded with return addresses
constexpr uint32_t k_flash_unlock_1 = FLASH_BASE + 0xAAAA;
constexpr uint32_t k_flash_unlock_2 = FLASH_BASE + 0x5554;
// Registers that hold addresses; the other eleven take most of the results, so that arithmetic
// does not soon ruin the pointers.
constexpr int k_pointer_registers = 5;

// Instruction words of the forms the generator builds, operand fields zero.
constexpr uint16_t k_nop = 0x0000;
constexpr uint16_t k_slp = 0x0040;
constexpr uint16_t k_halt = 0x0080;
constexpr uint16_t k_pushn = 0x0200;
constexpr uint16_t k_popn = 0x0240;
constexpr uint16_t k_brk = 0x0400;
constexpr uint16_t k_retd = 0x0440;
constexpr uint16_t k_int = 0x0480;
constexpr uint16_t k_reti = 0x04C0;
constexpr uint16_t k_call_rb = 0x0600;
constexpr uint16_t k_ret = 0x0640;
constexpr uint16_t k_jp_rb = 0x0680;
constexpr uint16_t k_jr_first = 0x0800;  // ten conditions, 0x200 apart
constexpr uint16_t k_call_disp = 0x1C00;
constexpr uint16_t k_jp_disp = 0x1E00;
constexpr uint16_t k_delay_bit = 0x0100;
constexpr uint16_t k_ld_rd_rb[] = {0x2000, 0x2400, 0x2800, 0x2C00, 0x3000};  // b, ub, h, uh, w
constexpr uint16_t k_ld_rb_rs[] = {0x3400, 0x3800, 0x3C00};                  // b, h, w
constexpr uint16_t k_post_increment = 0x0100;
constexpr uint16_t k_alu_rd_rs[] = {0x2200, 0x2600, 0x2A00, 0x2E00, 0x3200, 0x3600, 0x3A00, 0x3E00};
// k_alu_rd_rs without 0x2E00 and 0x3E00, for the words ext_chain puts after a prefix it means them
// to take.
constexpr uint16_t k_alu_takers[] = {0x2200, 0x2600, 0x2A00, 0x3200, 0x3600, 0x3A00};
constexpr uint16_t k_ld_rd_sp[] = {0x4000, 0x4400, 0x4800, 0x4C00, 0x5000};
constexpr uint16_t k_ld_sp_rs[] = {0x5400, 0x5800, 0x5C00};
constexpr uint16_t k_alu_rd_imm[] = {0x6000, 0x6400, 0x6800, 0x6C00, 0x7000, 0x7400, 0x7800, 0x7C00};
constexpr uint16_t k_ld_w_rd_sign6 = 0x6C00;
constexpr uint16_t k_sp_imm10[] = {0x8000, 0x8400};
constexpr uint16_t k_shift_imm4[] = {0x8800, 0x8C00, 0x9000, 0x9400, 0x9800, 0x9C00};
constexpr uint16_t k_shift_rs = 0x0100;
constexpr uint16_t k_scan_swap_mirror[] = {0x8A00, 0x8E00, 0x9200, 0x9600};
constexpr uint16_t k_div0s = 0x8B00;
constexpr uint16_t k_div0u = 0x8F00;
constexpr uint16_t k_div1 = 0x9300;
constexpr uint16_t k_div2s = 0x9700;
constexpr uint16_t k_div3s = 0x9B00;
constexpr uint16_t k_ld_sd_rs = 0xA000;
constexpr uint16_t k_ld_rd_ss = 0xA400;
constexpr uint16_t k_bit_ops[] = {0xA800, 0xAC00, 0xB000, 0xB400};  // btst, bclr, bset, bnot
constexpr uint16_t k_adc_sbc[] = {0xB800, 0xBC00};
constexpr uint16_t k_ld_rd_rs[] = {0xA100, 0xA500, 0xA900, 0xAD00};  // b, ub, h, uh
constexpr uint16_t k_mlt[] = {0xA200, 0xA600, 0xAA00, 0xAE00};       // mlt.h, mltu.h, mlt.w, mltu.w
constexpr uint16_t k_mac = 0xB200;
constexpr uint16_t k_ext = 0xC000;
constexpr uint32_t k_special_alr = 2;

template <typename T, std::size_t N>
T pick(SplitMix64& rng, const T (&options)[N]) {
    return options[rng.below(N)];
}

// Nothing is masked, so the caller keeps rd below 16 and rs inside the form's field. A six-bit
// immediate fits as rs: base 0x6C00, 0x3F and rd 5 give 0x6FF5.
uint16_t rd_rs(uint16_t base, uint32_t rs, uint32_t rd) {
    return static_cast<uint16_t>(base | (rs << 4) | rd);
}

// The mask lets callers pass a shifted value with higher bits still set.
uint16_t ext(uint32_t imm13) {
    return static_cast<uint16_t>(k_ext | (imm13 & 0x1FFF));
}

enum class Piece {
    alu_register,
    alu_immediate,
    shift,
    sp_adjust,
    special,
    memory_rb,
    memory_sp,
    bit_op,
    branch,
    call_return,
    push_pop,
    software_exception,
    halt_sleep,
    mac,
    division,
    ext_chain,
    set_pointer,
    probe,
    flash_commands,
    random_word,
    class7_word,
};

// Most weight where the instruction reaches memory, a branch or the EXT logic; the words that stop the
// CPU (undefined, class 7) stay rare, so that a typical program runs a few hundred instructions.
constexpr std::pair<Piece, uint32_t> k_piece_weights[] = {
    {Piece::alu_register, 18},  {Piece::alu_immediate, 18},
    {Piece::shift, 12},         {Piece::sp_adjust, 4},
    {Piece::special, 10},       {Piece::memory_rb, 24},
    {Piece::memory_sp, 10},     {Piece::bit_op, 6},
    {Piece::branch, 20},        {Piece::call_return, 6},
    {Piece::push_pop, 4},       {Piece::software_exception, 4},
    {Piece::halt_sleep, 2},     {Piece::mac, 3},
    {Piece::division, 4},       {Piece::ext_chain, 20},
    {Piece::set_pointer, 8},    {Piece::probe, 8},
    {Piece::flash_commands, 2}, {Piece::random_word, 2},
    {Piece::class7_word, 1},
};

// The random stream is the hidden state here: adding, removing or reordering a single draw changes
// the programs that existing seeds give. For the same reason two draws are not put in the
// arguments of one call, whose evaluation order C++ leaves open. An object makes one program,
// since make moves p_ out and words_ is not cleared.
class Generator {
  public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // The order matters: pointer and code_address need the memory sizes and the code's place, the
    // code needs the register roles, and write_code comes after the vectors and stack so that code
    // placed at the end of internal RAM overwrites the stack seeds, not the reverse.
    RandomProgram make() {
        choose_memories();
        choose_registers();
        fill_vectors_and_stack();
        write_code();
        choose_events();
        return std::move(p_);
    }

  private:
    void choose_memories() {
        p_.iram.resize(k_iram_size);
        // Some external RAMs end on an odd byte, so that an access or a fetch can straddle the end.
        const uint32_t ext_ram_size = rng_.between(0x1000, 0x8000);
        p_.ext_ram.resize(ext_ram_size & ~(rng_.percent(80) ? 3u : 0u));
        p_.command_flash = rng_.percent(80);
        // The command flash needs its unlock addresses, 0xAAAA and 0x5554, inside the array.
        if (p_.command_flash) {
            p_.flash.resize(0x10000);
        } else {
            p_.flash.resize(rng_.percent(50) ? 0x8000u : rng_.between(0x3000, 0x9000) & ~1u);
        }
        for (auto* memory : {&p_.iram, &p_.ext_ram, &p_.flash}) {
            for (uint8_t& byte : *memory)
                byte = static_cast<uint8_t>(rng_.next32());
        }
        p_.ext_ram_wait = static_cast<int32_t>(rng_.below(8));
        p_.flash_wait = static_cast<int32_t>(rng_.below(8));
        const uint32_t scale = rng_.below(100);
        p_.cycle_scale = scale < 80 ? 1 : scale < 90 ? 2 : scale < 95 ? 3 : 0;
        const uint32_t start = rng_.below(10);
        // Two starts in ten lie within 5000 of the 32-bit limit, so that the count can wrap during
        // the run.
        p_.bus_cycles = start < 7 ? rng_.next32() : start < 9 ? 0xFFFFFFFFu - rng_.below(5000) : 0;
        const uint32_t counter = rng_.below(10);
        // Half start at zero, three in ten anywhere in 40 bits, and two in ten just under 2^32,
        // where the run can carry into the upper half.
        p_.cycle_counter = counter < 5   ? 0
                           : counter < 8 ? rng_.next() >> 24
                                         : (uint64_t{1} << 32) - rng_.below(5000);

        // Code in internal RAM mostly; sometimes near a region's end, so that it runs off the end, or at its
        // start, so that a jump back leaves it.
        code_words_ = rng_.between(64, 256);
        const uint32_t bytes = 2 * code_words_;
        const uint32_t ext_size = static_cast<uint32_t>(p_.ext_ram.size());
        const uint32_t flash_size = static_cast<uint32_t>(p_.flash.size());
        const uint32_t place = rng_.below(100);
        if (place < 65) {
            code_ = k_iram_code;
        } else if (place < 70) {
            // With 100 words the code starts between 0x1F38 and 0x1F56, so up to 15 of them lie
            // past the end at 0x2000.
            code_ = k_iram_size - bytes + 2 * rng_.below(16);
        } else if (place < 80) {
            // The subtraction cannot wrap: the code is planned at 512 bytes at most, and external
            // RAM has at least 0x1000.
            code_ = k_ext_ram_base + 2 * rng_.below((ext_size - bytes) / 2);
        } else if (place < 82) {
            code_ = k_ext_ram_base + 2 * rng_.below(16);
        } else if (place < 85) {
            // Rounding an odd size down keeps the code on a halfword address.
            code_ = k_ext_ram_base + (ext_size & ~1u) - bytes + 2 * rng_.below(16);
        } else if (place < 95) {
            code_ = FLASH_BASE + 2 * rng_.below((flash_size - bytes) / 2);
        } else if (place < 97) {
            code_ = FLASH_BASE + 2 * rng_.below(16);
        } else {
            code_ = FLASH_BASE + flash_size - bytes + 2 * rng_.below(16);
        }
        p_.code_address = code_;
    }

    void choose_registers() {
        for (uint32_t i = 0; i < 16; ++i)
            order_[i] = i;
        // A Fisher-Yates shuffle: the roles go to the register numbers at random, so no number is
        // tied to holding pointers.
        for (uint32_t i = 15; i > 0; --i)
            std::swap(order_[i], order_[rng_.below(i + 1)]);
        for (int i = 0; i < 16; ++i)
            p_.r[order_[i]] = i < k_pointer_registers ? pointer() : data_value();
        // The stack sits in internal RAM, rarely misaligned.
        p_.sp = 0x1E00 + 4 * rng_.below(0x70);
        if (rng_.percent(3)) p_.sp += 2;
        p_.psr = psr_value();
        if (rng_.percent(15)) p_.psr |= 0xC0;  // DS and MO
        p_.alr = data_value();
        p_.ahr = data_value();
        p_.pc = code_;
        // Bits 28-31 are not decoded: the same code under another alias.
        if (rng_.percent(4)) p_.pc += alias();
    }

    // Small numbers serve as shift and repeat counts, the edge values provoke carries and
    // overflows, and addresses keep a data register useful when a word takes it as a base or a
    // jump target.
    uint32_t data_value() {
        const uint32_t kind = rng_.below(100);
        if (kind < 30) return rng_.below(41);
        if (kind < 50) return rng_.next32();
        if (kind < 60) {
            constexpr uint32_t k_edges[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 0x10000};
            return pick(rng_, k_edges);
        }
        if (kind < 80) return pointer();
        return code_address();
    }

    // Flags, and IE and IL half the time each.
    uint32_t psr_value() {
        // Flags are bits 0-3, IE is bit 4 and IL is bits 8-11. The stack seeds use these words
        // too; DS and MO stay clear here, and choose_registers adds them to some starting PSRs
        // itself.
        uint32_t psr = rng_.below(16);
        if (rng_.percent(50)) psr |= 0x10;
        if (rng_.percent(50)) psr |= rng_.below(16) << 8;
        return psr;
    }

    // Meant to be added to an address with bits 28-31 clear, so that the sum cannot overflow.
    uint32_t alias() { return rng_.between(1, 15) << 28; }

    // May land inside a multi-word piece, such as between a prefix and its instruction or on a
    // delay slot. Usable once choose_memories has set code_ and code_words_.
    uint32_t code_address() { return code_ + 2 * rng_.below(code_words_); }

    // An address for a load or store: mostly aligned memory, often the probe, sometimes space that
    // reads all ones, I/O with no device, an alias, a spot past the end of external RAM or flash, or a
    // misaligned address.
    uint32_t pointer() {
        const uint32_t ext_size = static_cast<uint32_t>(p_.ext_ram.size());
        const uint32_t flash_size = static_cast<uint32_t>(p_.flash.size());
        const uint32_t kind = rng_.below(100);
        if (kind < 26) return k_iram_data + 4 * rng_.below(k_iram_data_size / 4);
        if (kind < 31) return code_ + 4 * rng_.below(code_words_ / 2);  // code that writes itself
        if (kind < 35) return 0x2000 + 4 * rng_.below(0x400);           // the mirror of 0x0000-0x0FFF
        if (kind < 39) return k_stack_low + 4 * rng_.below(0x100);
        if (kind < 53) return k_ext_ram_base + 4 * rng_.below(ext_size / 4);
        // Spots from 8 bytes before the end to 6 bytes after it, so that a word can lie inside,
        // across or beyond.
        if (kind < 57) return k_ext_ram_base + ext_size - 8 + 2 * rng_.below(8);
        if (kind < 64) return FLASH_BASE + 4 * rng_.below(flash_size / 4);
        if (kind < 65) return rng_.percent(50) ? k_flash_unlock_1 : k_flash_unlock_2;
        if (kind < 77) {
            // The probe, its second halfword, and the same register through the I/O window's mirrors; the
            // plain register, either byte of it, and a mirror of it.
            constexpr uint32_t k_probe_views[] = {
                k_probe_address,           k_probe_address, k_probe_address + 2, k_probe_address + 0x10000,
                k_probe_address - 0x10000, k_plain_address, k_plain_address + 1, k_plain_address + 0x10000};
            return pick(rng_, k_probe_views);
        }
        if (kind < 81) return 0x040000 + 2 * rng_.below(0x8000);
        if (kind < 88) {
            // The four addresses are drawn before one is picked. Braces fix the order from left to
            // right, so the seed still decides the result.
            const uint32_t unmapped[] = {
                0x003000 + 4 * rng_.below(0xB400), 0x080000 + 4 * rng_.below(0x20000),
                0x200000 + 4 * rng_.below(0x100000), FLASH_BASE + flash_size + 4 * rng_.below(0x1000)};
            return pick(rng_, unmapped);
        }
        if (kind < 92) {
            // Drawn in its own statement because alias draws as well, and the operands of + may be
            // evaluated in either order.
            const uint32_t at = k_iram_data + 4 * rng_.below(k_iram_data_size / 4);
            return at + alias();
        }
        if (kind < 97) {
            const uint32_t at = k_ext_ram_base + 4 * rng_.below(ext_size / 4);
            return at + alias();
        }
        // The nested call comes here again only about three times in a hundred, so the recursion
        // ends quickly. An offset of 2 still suits a halfword access when the inner address is
        // aligned.
        const uint32_t aligned = pointer();
        return aligned + rng_.between(1, 3);
    }

    void fill_vectors_and_stack() {
        for (uint32_t v = 0; v < k_vectors; ++v) {
            const uint32_t kind = rng_.below(100);
            // About 92% of the vectors keep this plain address inside the program, so that most
            // traps run on in generated code. The others get a pointer of some kind, an odd
            // address or an alias.
            uint32_t handler = code_address();
            if (kind < 2)
                handler = pointer();
            else if (kind < 5)
                handler |= 1;
            else if (kind < 8)
                handler += alias();
            store32(p_.iram.data() + k_trap_table + 4 * v, handler);
        }
        // Return addresses and PSR-like words, so that ret, reti, retd and popn land somewhere sensible.
        for (uint32_t a = k_stack_low; a < k_iram_size; a += 4) {
            const uint32_t kind = rng_.below(100);
            uint32_t word = rng_.next32();
            if (kind < 75)
                word = code_address();
            else if (kind < 90)
                word = psr_value();
            store32(p_.iram.data() + a, word);
        }
    }

    // Finds the generator's own byte for a guest address, or null where neither internal RAM,
    // external RAM nor flash lies. It speaks for one byte, so a halfword needs two calls.
    uint8_t* host(uint32_t address) {
        const uint32_t m = address & k_address_mask;
        if (m < k_iram_size) return p_.iram.data() + m;
        if (m >= k_ext_ram_base && m - k_ext_ram_base < p_.ext_ram.size())
            return &p_.ext_ram[m - k_ext_ram_base];
        if (m >= FLASH_BASE && m - FLASH_BASE < p_.flash.size()) return &p_.flash[m - FLASH_BASE];
        return nullptr;
    }

    void write_code() {
        // A piece is not cut short, so the list can end a few dozen words past the target.
        while (words_.size() < code_words_)
            piece();
        // Often the end jumps back to the start; otherwise execution runs on into whatever follows.
        if (rng_.percent(60)) jump_words(k_jp_disp, code_, 1, false);
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const uint32_t address = code_ + 2 * static_cast<uint32_t>(i);
            // Both bytes are looked up because external RAM may end after the first. Words that
            // fall outside memory are dropped, yet code_words below still counts them.
            if (uint8_t* at = host(address); at != nullptr && host(address + 1) != nullptr)
                store16(at, words_[i]);
        }
        p_.code_words = static_cast<uint32_t>(words_.size());
    }

    void emit(uint16_t word) { words_.push_back(word); }
    uint32_t here() const { return code_ + 2 * static_cast<uint32_t>(words_.size()); }

    uint32_t pointer_register() { return order_[rng_.below(k_pointer_registers)]; }
    // One time in twenty the register is drawn from all sixteen, so a pointer register is now and
    // then overwritten with a computed value.
    uint32_t data_register() {
        return rng_.percent(95) ? order_[k_pointer_registers + rng_.below(16 - k_pointer_registers)]
                                : rng_.below(16);
    }

    void piece() {
        uint32_t total = 0;
        for (const auto& [kind, weight] : k_piece_weights)
            total += weight;
        uint32_t roll = rng_.below(total);
        Piece chosen = Piece::alu_register;
        // Walks the list, taking each weight off the roll until the rest falls inside one. A roll
        // of 40 out of 186 passes 18 and 18, and the remaining 4 is under 12, which picks shift.
        for (const auto& [kind, weight] : k_piece_weights) {
            if (roll < weight) {
                chosen = kind;
                break;
            }
            roll -= weight;
        }
        switch (chosen) {
            case Piece::alu_register: emit(alu_register_word()); break;
            case Piece::alu_immediate: emit(alu_immediate_word()); break;
            case Piece::shift: emit(shift_word()); break;
            case Piece::sp_adjust: emit(sp_adjust_word()); break;
            case Piece::special: emit(special_word()); break;
            case Piece::memory_rb: emit(memory_rb_word()); break;
            case Piece::memory_sp: emit(memory_sp_word()); break;
            case Piece::bit_op: emit(bit_word()); break;
            case Piece::branch: branch(); break;
            case Piece::call_return: call_return(); break;
            case Piece::push_pop: emit(push_pop_word()); break;
            case Piece::software_exception: software_exception(); break;
            case Piece::halt_sleep: emit(rng_.percent(50) ? k_halt : k_slp); break;
            case Piece::mac: mac(); break;
            case Piece::division: division(); break;
            case Piece::ext_chain: ext_chain(); break;
            case Piece::set_pointer: {
                const uint32_t rd = pointer_register();
                set_register(rd, pointer());
                break;
            }
            case Piece::probe: probe(); break;
            case Piece::flash_commands: flash_commands(); break;
            case Piece::random_word: emit(static_cast<uint16_t>(rng_.next32())); break;
            case Piece::class7_word: emit(static_cast<uint16_t>(0xE000 | rng_.below(0x2000))); break;
        }
    }

    // imm6 and aligned_imm6 belong only in the field at bit 4, where 63 fills bits 4-9; at bit 0
    // they would spill into the neighbouring field.
    enum class Field { any, data, pointer, imm6, aligned_imm6 };

    uint32_t draw(Field field) {
        switch (field) {
            case Field::any: return rng_.below(16);
            case Field::data: return data_register();
            case Field::pointer: return pointer_register();
            case Field::imm6: return rng_.below(64);
            case Field::aligned_imm6: return rng_.percent(90) ? 4 * rng_.below(16) : rng_.below(64);
        }
        return 0;
    }

    // A word of one of the forms: the form, then the field at bit 4, then the one at bit 0, drawn in
    // that order, so that a seed gives the same program whatever order a compiler evaluates arguments in.
    uint16_t form(uint16_t base, Field high, Field low) {
        const uint32_t at_bit_4 = draw(high);
        return rd_rs(base, at_bit_4, draw(low));
    }
    template <std::size_t N>
    uint16_t form(const uint16_t (&bases)[N], Field high, Field low) {
        return form(pick(rng_, bases), high, low);
    }

    // In the register forms bit 4 holds the source and bit 0 the destination. The source can be
    // any register, while the destination is mostly a data register, which spares the pointers.
    uint16_t alu_register_word() { return form(k_alu_rd_rs, Field::any, Field::data); }
    uint16_t alu_immediate_word() { return form(k_alu_rd_imm, Field::imm6, Field::data); }
    uint16_t shift_word() {
        const uint32_t kind = rng_.below(3);
        // Field::any covers 0 to 15, so it serves as a four-bit count in this form and as a
        // register number in the next.
        if (kind == 0) return form(k_shift_imm4, Field::any, Field::data);
        if (kind == 1) return form(pick(rng_, k_shift_imm4) | k_shift_rs, Field::any, Field::data);
        return form(k_scan_swap_mirror, Field::any, Field::data);
    }
    // Small steps keep the stack in internal RAM.
    uint16_t sp_adjust_word() {
        const uint32_t imm10 = rng_.percent(90) ? rng_.below(9) : rng_.below(1024);
        return static_cast<uint16_t>(pick(rng_, k_sp_imm10) | imm10);
    }
    uint16_t special_word() {
        const uint32_t kind = rng_.below(100);
        if (kind < 20) {
            // Into PSR, SP, ALR or AHR; SP only from a pointer, and sometimes a number past 3.
            const uint32_t sd = rng_.percent(90) ? rng_.below(4) : rng_.below(16);
            const uint32_t rs = (sd & 3) == 1 ? pointer_register() : rng_.below(16);
            return rd_rs(k_ld_sd_rs, rs, sd);
        }
        if (kind < 35) return form(k_ld_rd_ss, Field::any, Field::data);
        if (kind < 50) return form(k_adc_sbc, Field::any, Field::data);
        if (kind < 75) return form(k_ld_rd_rs, Field::any, Field::data);
        return form(k_mlt, Field::any, Field::any);
    }
    uint16_t memory_rb_word() {
        const uint16_t inc = rng_.percent(30) ? k_post_increment : 0;
        const Field rb = rng_.percent(95) ? Field::pointer : Field::any;
        if (rng_.percent(50)) return form(pick(rng_, k_ld_rd_rb) | inc, rb, Field::data);
        return form(pick(rng_, k_ld_rb_rs) | inc, rb, Field::any);
    }
    uint16_t memory_sp_word(Field imm6 = Field::imm6) {
        if (rng_.percent(50)) return form(k_ld_rd_sp, imm6, Field::data);
        return form(k_ld_sp_rs, imm6, Field::any);
    }
    uint16_t push_pop_word() {
        const uint16_t op = rng_.percent(50) ? k_pushn : k_popn;
        return rd_rs(op, 0, rng_.below(16));
    }
    uint16_t bit_word() { return form(k_bit_ops, Field::pointer, Field::any); }
    uint16_t div_step_word() {
        constexpr uint16_t k_steps[] = {k_div0s, k_div0u, k_div1, k_div2s, k_div3s};
        const uint16_t op = pick(rng_, k_steps);
        return rd_rs(op, rng_.below(16), 0);
    }

    // A word for a delay slot: mostly one the chip allows there, sometimes one it only tolerates, and
    // sometimes one it forbids.
    uint16_t slot_word() {
        const uint32_t kind = rng_.below(100);
        if (kind < 20) return alu_register_word();
        if (kind < 40) return alu_immediate_word();
        if (kind < 52) return shift_word();
        if (kind < 57) return sp_adjust_word();
        if (kind < 62) return form(k_mlt, Field::any, Field::any);
        if (kind < 65) return k_nop;
        if (kind < 72) return div_step_word();
        if (kind < 77) return form(k_ld_rd_rs, Field::any, Field::data);
        if (kind < 88) return rng_.percent(50) ? k_halt : k_slp;
        if (kind < 91) return memory_rb_word();
        if (kind < 93) return ext(rng_.below(0x2000));
        if (kind < 95) {
            const uint32_t condition = rng_.below(10);
            return static_cast<uint16_t>(k_jr_first + 0x200 * condition + rng_.below(256));
        }
        if (kind < 97) return bit_word();
        if (kind < 98) return k_mac;
        return static_cast<uint16_t>(rng_.next32());
    }

    // A relative jump to `target` through `exts` EXT prefixes (0-3); with a delay slot when `delayed`.
    void jump_words(uint16_t op, uint32_t target, int exts, bool delayed) {
        // Counted in halfwords from the branch itself, which sits behind its prefixes. With 100
        // words written, a jump to word 0 through one prefix has -101: the prefix carries 0x1FFF
        // and the branch 0x9B.
        const int32_t disp = (static_cast<int32_t>(target) - static_cast<int32_t>(here() + 2 * exts)) / 2;
        const auto d = static_cast<uint32_t>(disp);
        // Without a prefix only the low eight bits survive, so a caller that passes 0 must keep
        // the target within -128 to 127 words.
        if (exts == 1) emit(ext(d >> 8));
        if (exts >= 2) {
            // The first prefix holds displacement bits 21-30 in its bits 3-12; its low three bits
            // carry none of the displacement and are random. The last prefix holds bits 8-20.
            emit(ext(((d >> 21) & 0x3FF) << 3 | rng_.below(8)));
            if (exts == 3) emit(ext(rng_.below(0x2000)));  // replaced by the next one
            emit(ext(d >> 8));
        }
        emit(static_cast<uint16_t>(op | (delayed ? k_delay_bit : 0) | (d & 0xFF)));
        if (delayed) emit(slot_word());
    }

    uint16_t branch_op() {
        const uint32_t kind = rng_.below(100);
        if (kind < 75) return static_cast<uint16_t>(k_jr_first + 0x200 * rng_.below(10));
        return kind < 85 ? k_call_disp : k_jp_disp;
    }

    // Short displacements that mostly stay in the program; sometimes the whole disp8 range.
    void branch() {
        const uint16_t op = branch_op();
        const bool delayed = rng_.percent(40);
        if (rng_.percent(4)) {
            emit(static_cast<uint16_t>(op | (delayed ? k_delay_bit : 0) | rng_.below(256)));
            if (delayed) emit(slot_word());
            return;
        }
        jump_words(op, nearby(12), 0, delayed);
    }

    // A word of the program at most `spread` words from here; rarely the branch itself.
    uint32_t nearby(int32_t spread) {
        // Uniform over both directions: a spread of 12 gives -12 to 12. Zero would send the jump
        // back to its own start, where it may loop for the rest of the run, so it is mostly moved
        // on by one.
        int32_t words = static_cast<int32_t>(rng_.below(2 * static_cast<uint32_t>(spread) + 1)) - spread;
        if (words == 0 && rng_.percent(80)) words = 1;
        const int32_t last = static_cast<int32_t>(code_words_) - 1;
        // Clamping keeps the target in the program: at word 5, a step of -12 lands on word 0.
        const int32_t index = std::clamp(static_cast<int32_t>(words_.size()) + words, 0, last);
        return code_ + 2 * static_cast<uint32_t>(index);
    }

    void call_return() {
        const uint32_t kind = rng_.below(100);
        const bool delayed = rng_.percent(30);
        if (kind < 35) {
            const uint32_t rb = data_register();
            // Loading the register just before the call gives it a target in the program, whatever
            // the register held.
            set_register(rb, code_address());
            emit(static_cast<uint16_t>(k_call_rb | (delayed ? k_delay_bit : 0) | rb));
        } else if (kind < 70) {
            // Returns to whatever word the stack pointer finds, which is why the stack is seeded
            // with code addresses.
            emit(static_cast<uint16_t>(k_ret | (delayed ? k_delay_bit : 0)));
        } else {
            const uint32_t rb = data_register();
            set_register(rb, code_address());
            // jp.d %rb is a fault on this chip; keep it rare.
            emit(static_cast<uint16_t>(k_jp_rb | (delayed && rng_.percent(10) ? k_delay_bit : 0) | rb));
            return;
        }
        if (delayed) emit(slot_word());
    }

    void software_exception() {
        const uint32_t kind = rng_.below(100);
        if (kind < 35) {
            emit(static_cast<uint16_t>(k_int | rng_.below(4)));
        } else if (kind < 50) {
            emit(k_brk);
        } else if (kind < 80) {
            emit(k_reti);
        } else {
            emit(k_retd);  // always delayed
            emit(slot_word());
        }
    }

    // ext e1; ext e2; ld.w %rd, imm6: any 32-bit value.
    void set_register(uint32_t rd, uint32_t value) {
        // Bits 19-31, 6-18 and 0-5 go into the three words: for 0x12345678 they hold 0x246, 0x1159
        // and 0x38. A jump that lands after the first word skips the top bits and loads another
        // value.
        emit(ext(value >> 19));
        emit(ext(value >> 6));
        emit(static_cast<uint16_t>(k_ld_w_rd_sign6 | (value & 0x3F) << 4 | rd));
    }

    // rs counts, the next two registers point at the arrays: in external RAM (bulk), anywhere, or past
    // the flash (all ones); a count above 16 outside external RAM repeats the instruction.
    void mac() {
        const uint32_t rs = data_register();
        // Mostly 0 to 40, on both sides of the 16 named above, with a rare long run.
        const uint32_t count = rng_.percent(97) ? rng_.below(41) : rng_.below(400);
        set_register(rs, count);
        const uint32_t ext_size = static_cast<uint32_t>(p_.ext_ram.size());
        const uint32_t flash_end = FLASH_BASE + static_cast<uint32_t>(p_.flash.size());
        for (uint32_t i = 1; i <= 2; ++i) {
            const uint32_t kind = rng_.below(100);
            uint32_t array = pointer();
            if (kind < 40)
                array = k_ext_ram_base + 2 * rng_.below(ext_size / 2);
            else if (kind < 50)
                array = flash_end + 2 * rng_.below(0x1000);
            // The register number wraps, so a count in r15 puts the arrays in r0 and r1. A pointer
            // register among the two loses its old address.
            set_register((rs + i) & 15, array);
        }
        emit(rd_rs(k_mac, rs, 0));
    }

    void division() {
        const uint32_t rs = data_register();
        emit(rd_rs(k_ld_sd_rs, data_register(), k_special_alr));
        emit(rd_rs(rng_.percent(50) ? k_div0s : k_div0u, rs, 0));
        // Anywhere from 1 to 32 steps, so a division is often left part way and its partial state
        // is what later words see.
        for (uint32_t i = rng_.between(1, 32); i > 0; --i)
            emit(rd_rs(k_div1, rs, 0));
        if (rng_.percent(50)) {
            emit(rd_rs(k_div2s, rs, 0));
            emit(k_div3s);
        }
        if (rng_.percent(50)) emit(rd_rs(k_ld_rd_ss, k_special_alr, data_register()));
    }

    // One to three prefixes before a word that takes them or one that does not.
    void ext_chain() {
        const uint32_t roll = rng_.below(100);
        const int count = roll < 50 ? 1 : roll < 85 ? 2 : 3;
        const bool taker = rng_.percent(75);
        if (taker && rng_.percent(20)) {
            // A branch whose widened displacement still lands nearby.
            const uint16_t op = branch_op();
            const uint32_t target = nearby(40);
            jump_words(op, target, count, rng_.percent(40));
            return;
        }
        // Mostly small, aligned offsets, so that a widened address stays near its base: the first of
        // two prefixes holds the high bits.
        for (int i = 0; i < count; ++i) {
            // With two or more prefixes, 70% of the first ones are 0 and add no high bits. Another
            // 15% are small multiples of 4, which in the high position mostly move the address far
            // away.
            const bool high = i == 0 && count > 1;
            const uint32_t roll = rng_.below(100);
            emit(ext(roll < 70   ? (high ? 0 : 4 * rng_.below(16))
                     : roll < 85 ? 4 * rng_.below(16)
                                 : rng_.below(0x2000)));
        }
        if (taker) {
            // Widened, [%sp+imm6] counts bytes: keep it aligned mostly.
            const uint32_t kind = rng_.below(6);
            if (kind == 0) emit(form(k_ld_rd_rb, Field::pointer, Field::data));
            if (kind == 1) emit(form(k_ld_rb_rs, Field::pointer, Field::any));
            if (kind == 2) emit(form(k_alu_takers, Field::any, Field::data));
            if (kind == 3) emit(alu_immediate_word());
            if (kind == 4) emit(memory_sp_word(Field::aligned_imm6));
            if (kind == 5) emit(bit_word());
            return;
        }
        const uint32_t kind = rng_.below(12);
        if (kind == 0 || kind > 5) emit(shift_word());
        if (kind == 1) emit(form(k_mlt, Field::any, Field::any));
        if (kind == 2) emit(form(pick(rng_, k_ld_rd_rb) | k_post_increment, Field::pointer, Field::data));
        if (kind == 3) emit(special_word());
        if (kind == 4) emit(rng_.percent(50) ? k_nop : static_cast<uint16_t>(k_pushn | rng_.below(4)));
        if (kind == 5) emit(static_cast<uint16_t>(rng_.next32()));
    }

    void probe() {
        const uint32_t at = pointer_register();
        constexpr uint32_t k_views[] = {k_probe_address,     k_probe_address,           k_probe_address,
                                        k_probe_address + 2, k_probe_address + 0x10000, k_plain_address,
                                        k_plain_address + 1};
        // Three of the seven views are the probe's own address, which makes it the likeliest; an
        // odd address is a 3% extra.
        set_register(at, rng_.percent(3) ? k_probe_address + 1 : pick(rng_, k_views));
        if (rng_.percent(55)) {
            const uint32_t value = data_register();
            if (rng_.percent(80)) {
                // One vector in five is below 16, for the case that decodes to 7, and one level in
                // four is 0.
                const uint32_t vector = rng_.percent(80) ? rng_.between(16, 63) : rng_.below(16);
                const uint32_t level = rng_.percent(25) ? 0 : rng_.between(1, 15);
                const uint32_t waits = rng_.below(64);
                // Laid out as decode_probe_write reads it: counts 0x12, vector 20 and level 3 make
                // 0x3512 in the low half. The random upper half matters only to a word store.
                set_register(value, waits | vector << 6 | level << 12 | rng_.next32() << 16);
            }
            // A prefix of zero leaves the address as it was but sends the access through the
            // prefixed form.
            if (rng_.percent(15)) emit(ext(0));
            emit(rd_rs(k_ld_rb_rs[rng_.percent(60) ? 1 : rng_.below(3)], at, value));
        } else {
            if (rng_.percent(15)) emit(ext(0));
            const uint16_t load = pick(rng_, k_ld_rd_rb);
            emit(rd_rs(load, at, data_register()));
        }
    }

    // The flash's unlock cycles and a command: program, erase, identify, query or a stray value.
    void flash_commands() {
        // Four different data registers, so that loading one does not destroy an address another
        // holds.
        const uint32_t a = order_[k_pointer_registers];
        const uint32_t b = order_[k_pointer_registers + 1];
        const uint32_t v = order_[k_pointer_registers + 2];
        const uint32_t t = order_[k_pointer_registers + 3];
        set_register(a, k_flash_unlock_1);
        set_register(b, k_flash_unlock_2);
        const auto store = [&](uint32_t to, uint32_t value) {
            set_register(v, value);
            emit(rd_rs(k_ld_rb_rs[1], to, v));
        };
        const auto unlock = [&] {
            store(a, 0xAA);
            store(b, 0x55);
        };
        // The target is often the code itself when it runs from flash.
        const uint32_t flash_size = static_cast<uint32_t>(p_.flash.size());
        set_register(t, code_ >= FLASH_BASE && rng_.percent(50)
                            ? code_address()
                            : FLASH_BASE + 2 * rng_.below(flash_size / 2));
        unlock();
        const uint32_t kind = rng_.below(100);
        if (kind < 50) {
            store(a, 0xA0);
            store(t, rng_.next32());
        } else if (kind < 70) {
            store(a, 0x80);
            unlock();
            constexpr uint32_t k_erase[] = {0x30, 0x50, 0x10};
            const uint32_t command = pick(rng_, k_erase);
            // 0x10 goes to the first unlock address, the other two to the target.
            store(command == 0x10 ? a : t, command);
        } else if (kind < 90) {
            store(a, rng_.percent(50) ? 0x90 : 0x98);
            const uint16_t load = pick(rng_, k_ld_rd_rb);
            emit(rd_rs(load, t, data_register()));
            // Left out three times in ten, so that the program also runs on without the closing
            // 0xF0.
            if (rng_.percent(70)) store(a, 0xF0);
        } else {
            store(a, rng_.below(256));
        }
    }

    void choose_events() {
        const uint32_t interrupts = rng_.below(7);
        const uint32_t wait_changes = rng_.below(5);
        for (uint32_t i = 0; i < interrupts + wait_changes; ++i) {
            ProgramEvent e;
            // Half fall in the first 100 steps, since a short program may be over before a later
            // one comes due.
            e.before_step = rng_.percent(50) ? rng_.below(100) : rng_.below(600);
            if (i < interrupts) {
                e.kind = ProgramEvent::Kind::interrupt;
                // The same vectors decode_probe_write gives for a nonzero level: 16 to 63, or 7.
                e.vector = rng_.percent(80) ? static_cast<int>(rng_.between(16, 63)) : 7;
                e.level = static_cast<int>(rng_.between(1, 15));
            } else {
                e.kind = ProgramEvent::Kind::wait_states;
                e.ext_ram_wait = static_cast<int32_t>(rng_.below(8));
                e.flash_wait = static_cast<int32_t>(rng_.below(8));
            }
            p_.events.push_back(e);
        }
        // Stable, so events for the same step keep their order, interrupts ahead of wait changes,
        // with any standard library.
        std::stable_sort(
            p_.events.begin(), p_.events.end(),
            [](const ProgramEvent& x, const ProgramEvent& y) { return x.before_step < y.before_step; });
    }

    SplitMix64 rng_;
    RandomProgram p_;
    std::array<uint32_t, 16> order_{};  // a shuffle of the registers; the first few hold pointers
    uint32_t code_ = 0;
    // The length aimed at, which bounds code_address and nearby; the final count is p_.code_words.
    uint32_t code_words_ = 0;
    // The program so far. It is gathered here before it goes to guest memory, and its length tells
    // here and nearby where the next word will sit.
    std::vector<uint16_t> words_;
};

}  // namespace

// A fresh Generator for each call, so the result depends on the seed alone.
RandomProgram make_random_program(uint64_t seed) {
    return Generator(seed).make();
}

}  // namespace vantle::test
