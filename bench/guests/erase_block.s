; After fast_clock.s: erases the same 64 KiB flash block again and again, as a faulty "format" does.
        li      %r5, 0xC0AAAA           ; the unlock words 0x5555 and 0x2AAA
        li      %r6, 0xC05554
        li      %r7, 0xC70000           ; the block at flash offset 0x70000
        li      %r1, 0xAA
        li      %r2, 0x55
        li      %r3, 0x80
        li      %r4, 0x50
loop:   ld.h    [%r5], %r1
        ld.h    [%r6], %r2
        ld.h    [%r5], %r3
        ld.h    [%r5], %r1
        ld.h    [%r6], %r2
        ld.h    [%r7], %r4
        jp      loop
