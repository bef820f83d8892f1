; SST39VF command sequences for guest programs, assembled after the code that calls them. The routines
; change %r9-%r11 and no other register, and need a stack.

; SST39VF word program: the halfword %r13 into the erased flash halfword at %r12.
program_half:
        call    unlock
        li      %r11, 0xA0
        ld.h    [%r9], %r11
        ld.h    [%r12], %r13
        ret

; SST39VF sector erase: the 4 KiB sector at %r12.
erase_sector:
        call    unlock
        li      %r11, 0x80
        ld.h    [%r9], %r11
        call    unlock
        li      %r11, 0x30
        ld.h    [%r12], %r11
        ret

; The two unlock cycles: 0xAA to flash word 0x5555, 0x55 to word 0x2AAA. Leaves %r9 at word 0x5555.
unlock: li      %r9, 0xC0AAAA
        li      %r10, 0xC05554
        li      %r11, 0xAA
        ld.h    [%r9], %r11
        li      %r11, 0x55
        ld.h    [%r10], %r11
        ret
