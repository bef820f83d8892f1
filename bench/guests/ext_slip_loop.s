; Never halts: an EXT prefix before a shift, which takes none, in a counted loop run from flash; every
; pass raises the same warning. The same loop as ext_loop.s, with the slip.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
loop:   ext     5
        srl     %r1, 1
        add     %r2, 1
        jp      loop
