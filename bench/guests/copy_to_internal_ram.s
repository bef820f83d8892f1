; Assembled before a guest that defines `body` and `body_end`: copies that code to internal RAM at 0x800
; and runs it there, where every fetch costs one cycle.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
        li      %r1, body
        li      %r2, 0x800
        li      %r3, body_end - body
copy:   ld.uh   %r4, [%r1]+
        ld.h    [%r2]+, %r4
        sub     %r3, 2
        jrne    copy
        li      %r5, 0x800
        jp      %r5
