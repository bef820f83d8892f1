/*
 * Makes the images the soak feeds to the core, and the save files derived from them. Images start
 * in pfi_image, which lays valid header fields over random bytes; its callers pick the sizes, aim
 * the reset vector or spoil one part. The result travels as a SoakImage together with the answer
 * expected of the core. The random choices draw from the one SoakRandom passed in, so adding,
 * dropping or reordering a draw changes what follows for the same seed.
 */
#include "soak_images.h"

#include <algorithm>

#include "base/address_map.h"
#include "base/little_endian.h"
#include "flash/pfi.h"
#include "machine/machine.h"

namespace vantle {

namespace {

constexpr uint32_t k_signature = 0x50464900;  // "\0IFP"; the core ignores the low byte
constexpr uint32_t k_sram_start_field = 24;
constexpr uint32_t k_offset_field = 4;
constexpr uint32_t k_sysinfo_size_field = 8;
constexpr uint32_t k_pffs_end_field = 36;
constexpr uint32_t k_most_header_padding = 256;

// A valid header in front of `data_bytes` random bytes; the header's unchecked fields are random too.
std::vector<uint8_t> pfi_image(SoakRandom& random, uint32_t offset, uint32_t data_bytes, uint32_t flash_size,
                               uint32_t ext_ram_size) {
    std::vector<uint8_t> image(std::size_t{offset} + data_bytes);
    // The random bytes go in first; filling after the stores below would wipe the valid fields.
    random.fill(image.data(), image.size());
    store32(&image[0], k_signature | (load32(&image[0]) & 0xFF));
    store32(&image[k_offset_field], offset);
    store16(&image[k_sysinfo_size_field], k_systeminfo_size);
    // An empty range stands for the default external RAM.
    const uint32_t sram_start = ext_ram_size == 0 ? 0 : k_ext_ram_base;
    store32(&image[k_sram_start_field], sram_start);
    store32(&image[k_sram_start_field + 4], sram_start + ext_ram_size);
    store32(&image[k_pffs_end_field], FLASH_BASE + flash_size);
    return image;
}

// A quarter of the results are the maximum, a quarter 0x80000, and the rest spread over 1 to the
// maximum. Zero is excluded because random_image passes the size to below(), which divides by it.
uint32_t random_flash_size(SoakRandom& random) {
    switch (random.below(4)) {
        case 0: return k_max_flash_size;
        case 1: return 0x80000;  // the smaller device, the usual size
        default: return 1 + static_cast<uint32_t>(random.below(k_max_flash_size));
    }
}

}  // namespace

void SoakRandom::fill(uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t word = engine_();
        for (int b = 0; b < 8; ++b)
            bytes[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    // This draw happens even when no bytes are left: 16 bytes take three draws, and so do 17.
    // Skipping it would shift the sequence a seed produces.
    const uint64_t tail = engine_();
    for (int b = 0; i < count; ++i, ++b)
        bytes[i] = static_cast<uint8_t>(tail >> (8 * b));
}

SoakImage random_image(SoakRandom& random) {
    const uint32_t flash_size = random_flash_size(random);
    const uint32_t offset =
        k_pfi_header_size +
        (random.one_in(4) ? static_cast<uint32_t>(random.below(k_most_header_padding)) : 0);
    // Data past the declared flash is ignored, so some images carry more than they declare.
    const uint32_t data_bytes = random.one_in(4) ? flash_size + static_cast<uint32_t>(random.below(0x10000))
                                                 : 1 + static_cast<uint32_t>(random.below(flash_size));
    const uint32_t ext_ram_size =
        random.one_in(2) ? 0 : 1 + static_cast<uint32_t>(random.below(k_ext_ram_window));
    std::vector<uint8_t> image = pfi_image(random, offset, data_bytes, flash_size, ext_ram_size);
    // A random reset vector leaves the flash at once; half the images start somewhere in their own bytes
    // instead, so the CPU and the devices it reaches get some random work.
    const uint32_t loaded = std::min(data_bytes, flash_size);
    // With 8 bytes loaded, below(2) gives 0 or 1 and the vector points at byte 4 or 6, both even
    // and inside the data. Shorter data keeps its random vector.
    if (loaded >= 8 && random.one_in(2))
        store32(&image[offset], FLASH_BASE + 4 + 2 * static_cast<uint32_t>(random.below((loaded - 4) / 2)));
    return {image, true, "a random image"};
}

SoakImage largest_image(SoakRandom& random) {
    return {pfi_image(random, k_pfi_header_size, k_max_flash_size, k_max_flash_size, k_ext_ram_window), true,
            "the largest image"};
}

SoakImage refused_image(SoakRandom& random) {
    const auto small = [&random] { return 1 + static_cast<uint32_t>(random.below(0x1000)); };
    std::vector<uint8_t> image = pfi_image(random, k_pfi_header_size, small(), 0x80000, 0);
    switch (random.below(9)) {
        case 0: return {{}, false, "an empty image"};
        case 1:
            image.resize(1 + random.below(k_pfi_header_size - 1));
            return {image, false, "an image shorter than its header"};
        case 2:
            // The XOR value is 1 to 0xFFFFFF shifted past the low byte, so at least one bit the
            // core compares does change.
            store32(&image[0],
                    load32(&image[0]) ^ ((1 + static_cast<uint32_t>(random.below(0xFFFFFF))) << 8));
            return {image, false, "an image without the signature"};
        case 3:
            // 1 to 0xFFFE is added, which cannot wrap round to the right size in 16 bits.
            store16(&image[k_sysinfo_size_field],
                    static_cast<uint16_t>(k_systeminfo_size + 1 + random.below(0xFFFE)));
            return {image, false, "an image whose SYSTEMINFO.size is wrong"};
        case 4:
            store32(&image[k_offset_field], static_cast<uint32_t>(random.below(k_pfi_header_size)));
            return {image, false, "an image whose flash starts inside its header"};
        case 5:
            store32(&image[k_offset_field], static_cast<uint32_t>(image.size() + 1 + random.below(0x10000)));
            return {image, false, "an image whose flash starts past its end"};
        case 6:
            // FLASH_BASE itself is among the values and declares a flash of zero bytes.
            store32(&image[k_pffs_end_field], static_cast<uint32_t>(random.below(FLASH_BASE + 1)));
            return {image, false, "an image whose flash ends before it begins"};
        case 7: image.resize(k_pfi_header_size); return {image, false, "an image with no flash data"};
        default:
            store32(&image[k_pffs_end_field], FLASH_BASE + k_max_flash_size + small());
            return {image, false, "an image that declares more flash than any device holds"};
    }
}

std::vector<uint8_t> changed_save(const SoakImage& image, SoakRandom& random) {
    std::vector<uint8_t> save = image.bytes;
    // Up to 15 flips; a byte hit twice gets its old value back, so the save may equal the image.
    // The image needs at least one byte past the header, or below() would divide by zero.
    for (uint64_t i = random.below(16); i > 0; --i)
        save[k_pfi_header_size + random.below(save.size() - k_pfi_header_size)] ^= 0xFF;
    return save;
}

}  // namespace vantle
