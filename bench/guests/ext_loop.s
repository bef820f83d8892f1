; Never halts: an EXT-widened add in a counted loop, run from flash. The same loop as ext_slip_loop.s,
; without the slip.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
loop:   ext     5
        add     %r1, 1
        add     %r2, 1
        jp      loop
