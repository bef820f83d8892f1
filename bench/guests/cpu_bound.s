; Never halts: arithmetic, internal-RAM loads and stores and a counted branch, all frame long, run from
; flash.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
busy:   li      %r1, 0x1000
outer:  li      %r2, 1000
loop:   ld.w    %r3, [%r1]
        add     %r3, %r2
        xor     %r4, %r3
        sll     %r4, 1
        ld.w    [%r1], %r4
        sub     %r2, 1
        jrne    loop
        jp      outer
