// Feeds arbitrary files to the PFI parser, then loads those it accepts into the flash part a machine
// would fit for them. Checks that the parser accepts exactly the well-formed headers, that a load copies
// exactly the bytes it reports, and that a failed load leaves the device erased.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/little_endian.h"
#include "flash/pfi.h"
#include "flash/sst39vf.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool erased_from(const vantle::FlashDevice& device, uint32_t from) {
    static const std::vector<uint8_t> erased(0x200000, 0xFF);
    return std::memcmp(device.data() + from, erased.data(), device.size() - from) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    using namespace vantle;
    if (length > 0x1000000) return 0;
    const auto size = static_cast<uint32_t>(length);

    const bool long_enough = size >= 40;
    const bool signature = long_enough && data[1] == 0x49 && data[2] == 0x46 && data[3] == 0x50;
    const bool info_size = long_enough && data[8] == 32 && data[9] == 0;
    const bool offset = long_enough && load32(data + 4) >= 40;
    require(pfi_save_header_ok(data, size) == (signature && info_size));

    PFIHEADER header;
    try {
        header = pfi_blob(data, size);
    } catch (const std::runtime_error&) {
        require(!(signature && info_size && offset));
        return 0;
    }
    require(signature && info_size && offset);
    require(header.offset_to_flash == load32(data + 4) && header.sysinfo.pffs_end == load32(data + 36));

    const auto device = Sst39vf::for_flash_size(pfi_flash_size(header));
    uint32_t copied = 0;
    try {
        copied = pfi_load_blob(data, size, *device);
    } catch (const std::runtime_error&) {
        require(erased_from(*device, 0));
        return 0;
    }
    require(header.sysinfo.pffs_end > FLASH_BASE && header.offset_to_flash <= size);
    require(copied > 0 && copied <= device->size());
    require(copied == std::min(size - header.offset_to_flash, header.sysinfo.pffs_end - FLASH_BASE));
    require(std::memcmp(device->data(), data + header.offset_to_flash, copied) == 0);
    require(erased_from(*device, copied));
    require(!device->any_dirty() && device->in_array_mode());
    return 0;
}
