; Printing from a guest, with no device for it: the workbench's --print-at copies every byte the guest
; stores at one address to standard output. This program stores its text at 0x1F00, in internal RAM:
;
;     vantle-run build/examples/hello.pfi --symbols build/examples/hello.map --print-at 0x1F00 \
;         --until done --timeout-frames 10
;
; prints the greeting and the digits 0 to 9, then stops at `done`.

start:  li      %r0, 0x2000             ; stack at the top of internal RAM
        ld.w    %sp, %r0
        li      %r1, greeting
        call    puts
        ld.w    %r4, 0
digits: ld.w    %r5, %r4
        add     %r5, 0x30               ; '0' + the digit
        call    putc
        add     %r4, 1
        cmp     %r4, 10
        jrne    digits
        ld.w    %r5, 0x0A
        call    putc
done:   jp      done

; The byte in %r5 to the console address.
putc:   li      %r2, 0x1F00
        ld.b    [%r2], %r5
        ret

; The zero-ended text at %r1, through putc.
puts:   ld.ub   %r5, [%r1]+
        cmp     %r5, 0
        jreq    puts_x
        call    putc
        jp      puts
puts_x: ret

greeting:                               ; "Hello from the handheld!\n"
        .byte   0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x66, 0x72
        .byte   0x6F, 0x6D, 0x20, 0x74, 0x68, 0x65, 0x20, 0x68
        .byte   0x61, 0x6E, 0x64, 0x68, 0x65, 0x6C, 0x64, 0x21
        .byte   0x0A
        .byte   0
