; Arithmetic, logic and shifts with a counted loop, run from internal RAM (after copy_to_internal_ram.s):
; every instruction costs one cycle, so a frame runs as many instructions as it has cycles.
body:   li      %r2, 1000000
loop:   add     %r1, %r3
        xor     %r4, %r1
        sll     %r4, 1
        or      %r5, %r4
        srl     %r5, 2
        and     %r6, %r5
        adc     %r7, %r1
        sub     %r2, 1
        jrne    loop
        jp      body
body_end:
