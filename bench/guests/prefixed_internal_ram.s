; Compiled code's other habits, run from internal RAM (after copy_to_internal_ram.s): constants loaded
; with EXT prefixes, arithmetic and loads widened by them, and a device register read. Every instruction
; costs one cycle here too.
body:   li      %r6, 0x12345
        add     %r10, %r6
        li      %r1, 0x1000
        ext     3
        add     %r2, 5
        li      %r7, 0x040140
        ld.b    %r8, [%r7]
        ext     4
        ld.w    %r9, [%r1]
        sub     %r3, 1
        jp      body
body_end:
