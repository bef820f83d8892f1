; Never halts: three EXT prefixes before an add, which keeps the first and the last, in a counted loop run
; from flash; every pass raises the same warning. The same loop as ext_loop.s, with one more prefix.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
loop:   ext     5
        ext     5
        ext     5
        add     %r1, 1
        add     %r2, 1
        jp      loop
