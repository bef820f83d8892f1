; After copy_to_internal_ram.s, from internal RAM, as the erase leaves nothing in flash to run: the
; 48 MHz clock, then the whole flash erased again and again.
body:   li      %r0, 0x0402D1           ; port bit 7 clear: the 48 MHz base
        ld.w    %r1, 0
        ld.b    [%r0], %r1
        li      %r5, 0xC0AAAA           ; the unlock words 0x5555 and 0x2AAA
        li      %r6, 0xC05554
        li      %r1, 0xAA
        li      %r2, 0x55
        li      %r3, 0x80
        ld.w    %r4, 0x10
loop:   ld.h    [%r5], %r1
        ld.h    [%r6], %r2
        ld.h    [%r5], %r3
        ld.h    [%r5], %r1
        ld.h    [%r6], %r2
        ld.h    [%r5], %r4
        jp      loop
body_end:
