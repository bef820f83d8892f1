; demo: WALL PONG, a one-player bat-and-ball game.
;
; The ball bounces off the top and side walls; keep it in play with the bat at the bottom. Every return
; scores a point and every fourth one speeds the ball up. A miss ends the round. The best score is kept
; in flash and so survives power-off (and the save file).
;
; Buttons:  left/right  move the bat            up/down  widen/narrow the bat
;           A           serve; after a miss, new round
;           B           sound on/off (note or cross in the top bar)
;           START       new round at any time   SELECT   next background pattern
;
; Screen: top bar (white) with the score at the left, "HI" and the best score at the right, the sound
; mark in the middle; dark-grey walls (black and blinking after a miss), a light-grey background pattern,
; a dark-grey bat with black ends and a black ball.
;
; Timing: 16-bit timer 0 compare B ticks 60 times a second; the main loop halts until the tick, then
; reads the keys, moves everything, redraws the frame buffer and sends it to the LCD as 16 DMA blocks of
; one strip each. Sound runs on its own: 320-sample blocks (10 ms) of PWM duty values, double-buffered,
; restarted from the DMA channel 1 end interrupt.
;
; Best score: the last 4 KiB flash sector, 0xC7F000: halfword 0 = score (0-999), halfword 2 = its
; complement (score XOR 0xFFFF); anything else (an erased sector, say) counts as no score yet. Written only
; when a round ends with a new best, with interrupts off.
;
; Memory: variables at 0x100 (r15 points there, always), trap table at 0x400, stack down from 0x2000.
; Frame buffer at 0x100000 (r14 points there, always): strip s (screen x = 8s .. 8s+7) at 0x100000 + 256 s;
; inside a strip, row y is the byte pair at 2y (high bit plane) and 2y + 1 (low plane), bit j of a byte
; being x = 8s + j, and grey level = 2 x high + low (0 white .. 3 black). The LCD stores every byte
; bit-reversed into its page (9 - s) mod 16, which turns this order into its own.
; Sound buffers at 0x101000 and 0x101400.
;
; Registers: r14 and r15 fixed as above. Subroutines take arguments in r4-r8. The drawing helpers (plot,
; fill_rect, draw_glyph, draw_num) change at most r0-r3; the game-loop routines change anything but r14
; and r15. Calls that may be far go through r3: li %r3, f / call %r3.
; Assembled together with sst39vf.s (program_half, erase_sector).

        .org    0xC00100
start:
        li      %r0, 0x2000             ; stack at the top of internal RAM
        ld.w    %sp, %r0

        li      %r0, 0x048126           ; flash: two wait states
        ld.uh   %r1, [%r0]
        and     %r1, -8
        or      %r1, 2
        ld.h    [%r0], %r1
        li      %r0, 0x04812A           ; SRAM: two wait states
        ld.uh   %r1, [%r0]
        and     %r1, -8
        or      %r1, 2
        ld.h    [%r0], %r1

        li      %r0, 0x048134           ; vectors at 0x400
        li      %r1, 0x400
        ld.h    [%r0], %r1
        ld.w    %r1, 0
        ext     2
        ld.h    [%r0], %r1
        li      %r0, 0x400              ; every vector harmless first
        li      %r1, stray
        li      %r2, 64
fillv:  ld.w    [%r0]+, %r1
        sub     %r2, 1
        jrne    fillv
        li      %r0, 0x45C              ; vector 23: sound block done
        li      %r1, snd_isr
        ld.w    [%r0], %r1
        li      %r0, 0x478              ; vector 30: 16-bit timer 0 compare B, the game tick
        li      %r1, tick_isr
        ld.w    [%r0], %r1

        li      %r15, 0x100             ; variables, from their initial values in flash
        li      %r14, 0x100000          ; frame buffer
        li      %r0, v_base
        li      %r1, v_end
        ld.w    %r2, %r15
copyv:  ld.w    %r3, [%r0]+
        ld.w    [%r2]+, %r3
        cmp     %r0, %r1
        jrult   copyv

        li      %r0, 0xC7F000           ; best score, if the sector holds a valid one
        ld.uh   %r1, [%r0]
        ext     2
        ld.uh   %r2, [%r0]
        xor     %r2, %r1
        li      %r3, 0xFFFF
        cmp     %r2, %r3
        jrne    nohi
        li      %r3, 999
        cmp     %r1, %r3
        jrugt   nohi
        ext     v_hi - v_base
        ld.w    [%r15], %r1
nohi:

        li      %r0, 0x04029F           ; interrupt flags: a written 1 clears
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040281           ; no stale flags
        ld.w    %r1, -1
        ld.b    [%r0], %r1
        li      %r0, 0x040282
        ld.b    [%r0], %r1
        li      %r0, 0x040263           ; sound block done: level 1
        ld.w    %r1, 16
        ld.b    [%r0], %r1
        li      %r0, 0x040266           ; 16-bit timer 0: level 2
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r0, 0x040271           ; enable the sound block interrupt
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r0, 0x040272           ; enable timer 0 compare B
        ld.w    %r1, 4
        ld.b    [%r0], %r1

        li      %r0, 0x048188           ; 16-bit timer 1 compare A: PWM period 750
        li      %r1, 750
        ld.h    [%r0], %r1
        li      %r2, 0x101000           ; first block silent, and started
        li      %r3, snd_fill
        call    %r3
        li      %r2, 0x101000
        li      %r3, snd_start
        call    %r3
        li      %r2, 0x101400           ; the second one ready behind it
        ext     v_sready - v_base
        ld.w    [%r15], %r2
        li      %r3, snd_fill
        call    %r3

        li      %r0, 0x040147           ; 16-bit timer 0 clock: on, CPU clock / 64
        ld.w    %r1, 12
        ld.b    [%r0], %r1
        li      %r0, 0x048180
        ld.w    %r1, 0
        ld.h    [%r0], %r1              ; compare A unused
        li      %r1, 6249
        ext     2
        ld.h    [%r0], %r1              ; compare B: 6250 counts of 64 cycles, 1/60 s at 24 MHz
        ld.w    %r1, 2
        ext     6
        ld.h    [%r0], %r1              ; preset
        ld.w    %r1, 1
        ext     6
        ld.h    [%r0], %r1              ; run

        li      %r3, new_game
        call    %r3
        ld.w    %r0, %psr
        or      %r0, 0x10               ; interrupts on
        ld.w    %psr, %r0

; The game loop: one pass per tick.
main:   ext     v_tick - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 0
        jrne    go
        halt                            ; until the tick (or a sound block) wakes us
        jp      main
go:     ld.w    %r0, 0
        ext     v_tick - v_base
        ld.w    [%r15], %r0
        ext     v_frame - v_base
        ld.w    %r0, [%r15]
        add     %r0, 1
        ext     v_frame - v_base
        ld.w    [%r15], %r0
        li      %r3, read_keys
        call    %r3
        li      %r3, buttons
        call    %r3
        li      %r3, step
        call    %r3
        li      %r3, draw
        call    %r3
        li      %r3, lcd_send
        call    %r3
        li      %r3, main
        jp      %r3

; Unused vectors.
stray:  reti

; Game tick: acknowledge timer 0 compare B and tell the loop.
tick_isr:
        pushn   %r1
        li      %r0, 0x040282
        ld.w    %r1, 4
        ld.b    [%r0], %r1
        ld.w    %r1, 1
        ext     v_tick - v_base
        ld.w    [%r15], %r1
        popn    %r1
        reti

; Sound block done: start the block that is ready, then fill the other one.
snd_isr:
        pushn   %r7
        li      %r0, 0x040281
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        ext     v_sready - v_base
        ld.w    %r2, [%r15]
        call    snd_start
        li      %r1, 0x400
        xor     %r2, %r1
        ext     v_sready - v_base
        ld.w    [%r15], %r2
        call    snd_fill
        popn    %r7
        reti

; Play the 320 duty values at %r2 through DMA channel 1.
snd_start:
        li      %r0, 0x048230
        ld.w    %r1, 0
        ext     12
        ld.h    [%r0], %r1              ; off, so that the enable below starts a block
        li      %r1, 320
        ld.h    [%r0], %r1              ; count
        ld.w    %r1, 0
        ext     2
        ld.h    [%r0], %r1
        ext     4
        ld.h    [%r0], %r2              ; source
        ld.w    %r1, %r2
        srl     %r1, 8
        srl     %r1, 8
        ext     6
        ld.h    [%r0], %r1
        ld.w    %r1, 1
        ext     12
        ld.h    [%r0], %r1              ; go
        ret

; Fill the block at %r2 with the next 320 samples: the current tone, a square wave around the period,
; or the period itself (silence). Changes r0-r7.
snd_fill:
        ext     v_tleft - v_base
        ld.w    %r4, [%r15]             ; samples of tone left
        ext     v_thalf - v_base
        ld.w    %r5, [%r15]             ; half a wave, in samples
        ext     v_tph - v_base
        ld.w    %r6, [%r15]             ; samples left in this half
        ext     v_tamp - v_base
        ld.w    %r7, [%r15]             ; + or - the loudness
        li      %r0, 750
        li      %r1, 320
sf_loop:
        cmp     %r4, 0
        jreq    sf_quiet
        sub     %r4, 1
        ld.w    %r3, %r0
        add     %r3, %r7
        ld.h    [%r2]+, %r3
        sub     %r6, 1
        jrne    sf_next
        ld.w    %r6, %r5
        not     %r7, %r7
        add     %r7, 1                  ; other half of the wave
        jp      sf_next
sf_quiet:
        ld.h    [%r2]+, %r0
sf_next:
        sub     %r1, 1
        jrne    sf_loop
        ext     v_tleft - v_base
        ld.w    [%r15], %r4
        ext     v_tph - v_base
        ld.w    [%r15], %r6
        ext     v_tamp - v_base
        ld.w    [%r15], %r7
        ret

; Start a tone: %r4 samples a half wave, %r5 samples long. Nothing while the sound is off.
beep:   ext     v_sound - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 0
        jreq    beep_x
        ext     v_thalf - v_base
        ld.w    [%r15], %r4
        ext     v_tph - v_base
        ld.w    [%r15], %r4
        ext     v_tleft - v_base
        ld.w    [%r15], %r5
beep_x: ret

; Keys, active high: bits 0-5 right, left, down, up, B, A; bit 6 SELECT, bit 7 START. v_held is what is
; down now, v_press what went down since the last tick.
read_keys:
        li      %r0, 0x402C4
        ld.ub   %r1, [%r0]
        not     %r1, %r1
        li      %r2, 0x3F
        and     %r1, %r2
        li      %r0, 0x402C1
        ld.ub   %r2, [%r0]
        not     %r2, %r2
        and     %r2, 24                 ; SELECT, START
        sll     %r2, 3
        or      %r1, %r2
        ext     v_held - v_base
        ld.w    %r2, [%r15]
        ext     v_held - v_base
        ld.w    [%r15], %r1
        not     %r2, %r2
        and     %r2, %r1
        ext     v_press - v_base
        ld.w    [%r15], %r2
        ret

; A new round: score 0, ball on the bat. Changes r0.
new_game:
        ld.w    %r0, 0
        ext     v_state - v_base
        ld.w    [%r15], %r0
        ext     v_score - v_base
        ld.w    [%r15], %r0
        ext     v_newhi - v_base
        ld.w    [%r15], %r0
        ld.w    %r0, 24
        ext     v_speed - v_base
        ld.w    [%r15], %r0
        ret

; What the buttons do, then the bat. Changes r0-r5.
buttons:
        ext     v_press - v_base        ; START: new round
        btst    [%r15], 7
        jrne    bt_new
        ext     v_press - v_base        ; A after a miss: new round
        btst    [%r15], 5
        jreq    bt_sel
        ext     v_state - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 2
        jrne    bt_sel
bt_new: call    new_game
        ld.w    %r0, 0                  ; the press is used up
        ext     v_press - v_base
        ld.w    [%r15], %r0
        ld.w    %r4, 20
        li      %r5, 1280
        li      %r3, beep
        call    %r3
        jp      bt_bat
bt_sel: ext     v_press - v_base        ; SELECT: next background
        btst    [%r15], 6
        jreq    bt_b
        ext     v_pat - v_base
        ld.w    %r0, [%r15]
        add     %r0, 1
        and     %r0, 3
        ext     v_pat - v_base
        ld.w    [%r15], %r0
bt_b:   ext     v_press - v_base        ; B: sound on/off, with a chirp when it comes on
        btst    [%r15], 4
        jreq    bt_up
        ext     v_sound - v_base
        ld.w    %r0, [%r15]
        xor     %r0, 1
        ext     v_sound - v_base
        ld.w    [%r15], %r0
        ld.w    %r1, 0
        ext     v_tleft - v_base
        ld.w    [%r15], %r1
        ld.w    %r4, 12
        li      %r5, 1600
        li      %r3, beep
        call    %r3
bt_up:  ext     v_press - v_base        ; up: wider bat
        btst    [%r15], 3
        jreq    bt_dn
        ext     v_pw - v_base
        ld.w    %r0, [%r15]
        li      %r1, 40
        cmp     %r0, %r1
        jrge    bt_dn
        add     %r0, 4
        ext     v_pw - v_base
        ld.w    [%r15], %r0
bt_dn:  ext     v_press - v_base        ; down: narrower bat
        btst    [%r15], 2
        jreq    bt_bat
        ext     v_pw - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 8
        jrle    bt_bat
        sub     %r0, 4
        ext     v_pw - v_base
        ld.w    [%r15], %r0
bt_bat: ext     v_px - v_base           ; left/right: 3 pixels a tick
        ld.w    %r0, [%r15]
        ext     v_held - v_base
        btst    [%r15], 1
        jreq    bt_nl
        sub     %r0, 3
bt_nl:  ext     v_held - v_base
        btst    [%r15], 0
        jreq    bt_nr
        add     %r0, 3
bt_nr:  cmp     %r0, 2                  ; between the walls
        jrge    bt_c1
        ld.w    %r0, 2
bt_c1:  ext     v_pw - v_base
        ld.w    %r1, [%r15]
        li      %r2, 126
        sub     %r2, %r1
        cmp     %r0, %r2
        jrle    bt_c2
        ld.w    %r0, %r2
bt_c2:  ext     v_px - v_base
        ld.w    [%r15], %r0
        ret

; One tick of the round.
step:   ext     v_state - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 0
        jreq    serve
        cmp     %r0, 1
        jreq    st_play
        ret
st_play:
        li      %r3, play
        jp      %r3

; Ball waiting on the bat; A serves it.
serve:  ext     v_px - v_base
        ld.w    %r0, [%r15]
        ext     v_pw - v_base
        ld.w    %r1, [%r15]
        srl     %r1, 1
        add     %r0, %r1
        sub     %r0, 1
        sll     %r0, 4
        ext     v_bx - v_base
        ld.w    [%r15], %r0
        li      %r0, 1264               ; row 79: resting on the bat
        ext     v_by - v_base
        ld.w    [%r15], %r0
        ext     v_press - v_base
        btst    [%r15], 5
        jreq    sv_x
        ld.w    %r0, 1
        ext     v_state - v_base
        ld.w    [%r15], %r0
        ext     v_speed - v_base
        ld.w    %r1, [%r15]
        ld.w    %r0, 0
        sub     %r0, %r1
        ext     v_vy - v_base
        ld.w    [%r15], %r0             ; up
        ld.w    %r0, 12                 ; and to one side, by the tick count
        ext     v_frame - v_base
        btst    [%r15], 0
        jreq    sv_r
        ld.w    %r0, -12
sv_r:   ext     v_vx - v_base
        ld.w    [%r15], %r0
        ld.w    %r4, 10
        li      %r5, 1600
        li      %r3, beep
        call    %r3
sv_x:   ret

; Ball in play. Positions are in 1/16 pixel; the ball is 3 x 3, its left edge between x = 2 and 123,
; its top at y = 10 or below; its bottom meets the bat's top (row 82) at y = 79.
play:   ext     v_bx - v_base
        ld.w    %r0, [%r15]
        ext     v_vx - v_base
        ld.w    %r1, [%r15]
        add     %r0, %r1
        cmp     %r0, 31                 ; left wall: x < 2
        jrgt    pl_r
        li      %r2, 64
        sub     %r2, %r0                ; mirrored at x = 2
        jp      pl_side
pl_r:   li      %r2, 1968               ; right wall: x > 123
        cmp     %r0, %r2
        jrle    pl_x
        add     %r2, %r2
        sub     %r2, %r0                ; mirrored at x = 123
pl_side:
        ext     v_bx - v_base
        ld.w    [%r15], %r2
        ld.w    %r2, 0
        sub     %r2, %r1
        ext     v_vx - v_base
        ld.w    [%r15], %r2
        ld.w    %r4, 24
        li      %r5, 1280
        li      %r3, beep
        call    %r3
        jp      pl_v
pl_x:   ext     v_bx - v_base
        ld.w    [%r15], %r0

pl_v:   ext     v_by - v_base
        ld.w    %r6, [%r15]             ; where it was
        ext     v_vy - v_base
        ld.w    %r1, [%r15]
        ld.w    %r0, %r6
        add     %r0, %r1
        li      %r2, 160                ; top wall: y < 10
        cmp     %r0, %r2
        jrge    pl_y
        add     %r2, %r2
        sub     %r2, %r0                ; mirrored at y = 10
        ext     v_by - v_base
        ld.w    [%r15], %r2
        ld.w    %r2, 0
        sub     %r2, %r1
        ext     v_vy - v_base
        ld.w    [%r15], %r2
        ld.w    %r4, 24
        li      %r5, 1280
        li      %r3, beep
        call    %r3
        jp      pl_low
pl_y:   ext     v_by - v_base
        ld.w    [%r15], %r0
        li      %r2, 1264               ; crossing the bat's row on the way down?
        cmp     %r0, %r2
        jrlt    pl_low
        cmp     %r6, %r2
        jrge    pl_low
        li      %r3, bat
        call    %r3
pl_low: ext     v_by - v_base
        ld.w    %r0, [%r15]
        li      %r2, 1408               ; gone below the screen
        cmp     %r0, %r2
        jrlt    pl_done
        li      %r3, missed
        call    %r3
pl_done:
        ret

; The ball reaches the bat's row: return it if it is over the bat.
bat:    ext     v_bx - v_base
        ld.w    %r0, [%r15]
        sra     %r0, 4                  ; ball left edge
        ext     v_px - v_base
        ld.w    %r1, [%r15]
        ext     v_pw - v_base
        ld.w    %r2, [%r15]
        ld.w    %r3, %r0
        add     %r3, 2
        cmp     %r3, %r1                ; right edge left of the bat
        jrlt    bat_x
        ld.w    %r3, %r1
        add     %r3, %r2
        cmp     %r0, %r3                ; left edge right of the bat
        jrge    bat_x
        ; sideways speed from where it hit: 3/16 pixel a tick per pixel off the bat's middle
        add     %r0, 1
        srl     %r2, 1
        add     %r1, %r2
        sub     %r0, %r1
        ld.w    %r1, %r0
        add     %r0, %r0
        add     %r0, %r1
        ext     v_frame - v_base        ; a little luck, so that no path repeats for ever
        ld.w    %r1, [%r15]
        and     %r1, 7
        sub     %r1, 3
        add     %r0, %r1
        ext     v_held - v_base         ; and spin from a moving bat
        btst    [%r15], 1
        jreq    bat_sl
        sub     %r0, 6
bat_sl: ext     v_held - v_base
        btst    [%r15], 0
        jreq    bat_sr
        add     %r0, 6
bat_sr: cmp     %r0, 31                 ; at most 40 either way
        jrle    bat_c1
        li      %r1, 40
        cmp     %r0, %r1
        jrle    bat_c1
        ld.w    %r0, %r1
bat_c1: li      %r1, -40
        cmp     %r0, %r1
        jrge    bat_c2
        ld.w    %r0, %r1
bat_c2: ext     v_vx - v_base
        ld.w    [%r15], %r0
        ext     v_by - v_base           ; mirror at the bat's row
        ld.w    %r0, [%r15]
        li      %r1, 2528
        sub     %r1, %r0
        ext     v_by - v_base
        ld.w    [%r15], %r1
        ext     v_score - v_base        ; one more
        ld.w    %r0, [%r15]
        li      %r1, 999
        cmp     %r0, %r1
        jrge    bat_s
        add     %r0, 1
bat_s:  ext     v_score - v_base
        ld.w    [%r15], %r0
        ext     v_speed - v_base        ; faster every fourth return
        ld.w    %r1, [%r15]
        and     %r0, 3
        jrne    bat_v
        li      %r2, 44
        cmp     %r1, %r2
        jrge    bat_v
        add     %r1, 2
        ext     v_speed - v_base
        ld.w    [%r15], %r1
bat_v:  ld.w    %r0, 0
        sub     %r0, %r1
        ext     v_vy - v_base
        ld.w    [%r15], %r0
        ld.w    %r4, 16
        li      %r5, 1920
        li      %r3, beep
        call    %r3
bat_x:  ret

; Missed: the round is over; a new best goes to flash.
missed: ld.w    %r0, 2
        ext     v_state - v_base
        ld.w    [%r15], %r0
        li      %r4, 64                 ; low buzz
        li      %r5, 9600
        li      %r3, beep
        call    %r3
        ext     v_score - v_base
        ld.w    %r4, [%r15]
        ext     v_hi - v_base
        ld.w    %r1, [%r15]
        cmp     %r4, %r1
        jrle    ms_x
        ext     v_hi - v_base
        ld.w    [%r15], %r4
        ld.w    %r0, 1
        ext     v_newhi - v_base
        ld.w    [%r15], %r0
        li      %r3, save_hi
        call    %r3
        ld.w    %r4, 8                  ; high whistle instead
        li      %r5, 6400
        li      %r3, beep
        call    %r3
ms_x:   ret

; Write %r4 as the best score to flash (erase, then the value and its complement). Interrupts stay off
; meanwhile. Changes no register.
save_hi:
        pushn   %r13
        ld.w    %r8, %psr
        ld.w    %r0, %r8
        and     %r0, -17                ; IE off
        ld.w    %psr, %r0
        li      %r12, 0xC7F000
        li      %r3, erase_sector
        call    %r3
        li      %r13, 0xFFFF
        call    sh_wait
        ld.w    %r13, %r4
        li      %r3, program_half
        call    %r3
        call    sh_wait
        add     %r12, 2
        li      %r13, 0xFFFF
        xor     %r13, %r4
        li      %r3, program_half
        call    %r3
        call    sh_wait
        ld.w    %psr, %r8               ; interrupts as they were
        li      %r0, 0x040271           ; and let the controller look again at what came meanwhile
        ld.ub   %r1, [%r0]
        ld.b    [%r0], %r1
        popn    %r13
        ret
; Until the flash halfword at %r12 reads %r13 (the chip has finished), or long enough.
sh_wait:
        li      %r2, 100000
shw_l:  ld.uh   %r0, [%r12]
        cmp     %r0, %r13
        jreq    shw_x
        sub     %r2, 1
        jrne    shw_l
shw_x:  ret

; The picture, into the frame buffer.
draw:   li      %r3, draw_field
        call    %r3
        ext     v_px - v_base           ; bat: dark grey, black ends
        ld.w    %r4, [%r15]
        li      %r5, 82
        ld.w    %r6, 2
        ext     v_pw - v_base
        ld.w    %r7, [%r15]
        ld.w    %r8, 3
        li      %r3, fill_rect
        call    %r3
        ld.w    %r6, 3
        ld.w    %r7, 1
        call    %r3
        ext     v_pw - v_base
        ld.w    %r0, [%r15]
        add     %r4, %r0
        sub     %r4, 1
        call    %r3
        ext     v_bx - v_base           ; ball: black
        ld.w    %r4, [%r15]
        sra     %r4, 4
        ext     v_by - v_base
        ld.w    %r5, [%r15]
        sra     %r5, 4
        ld.w    %r6, 3
        ld.w    %r7, 3
        ld.w    %r8, 3
        call    %r3

        ext     v_score - v_base        ; top bar
        ld.w    %r6, [%r15]
        ld.w    %r4, 2
        ld.w    %r5, 1
        li      %r3, draw_num
        call    %r3
        li      %r4, 100
        ld.w    %r6, 10                 ; H
        li      %r3, draw_glyph
        call    %r3
        li      %r4, 104
        ld.w    %r6, 11                 ; I
        call    %r3
        ext     v_newhi - v_base        ; a new best blinks
        ld.w    %r0, [%r15]
        cmp     %r0, 0
        jreq    dr_hi
        ext     v_frame - v_base
        btst    [%r15], 4
        jrne    dr_snd
dr_hi:  ext     v_hi - v_base
        ld.w    %r6, [%r15]
        li      %r4, 112
        li      %r3, draw_num
        call    %r3
dr_snd: ld.w    %r6, 12                 ; a note, or a cross when quiet
        ext     v_sound - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 0
        jrne    dr_s1
        ld.w    %r6, 13
dr_s1:  li      %r4, 62
        li      %r3, draw_glyph
        call    %r3
        ret

; Background, top bar and walls, over the whole frame buffer.
draw_field:
        ext     v_pat - v_base
        ld.w    %r0, [%r15]
        sll     %r0, 2
        li      %r1, patterns
        add     %r1, %r0
        ld.w    %r5, [%r1]              ; two rows of background
        li      %r6, 0x00FF00FF         ; two rows of dark grey
        ld.w    %r8, 0                  ; walls' low plane: none (dark grey)
        ext     v_state - v_base
        ld.w    %r0, [%r15]
        cmp     %r0, 2
        jrne    df_go
        ext     v_frame - v_base        ; after a miss the walls blink black
        btst    [%r15], 3
        jreq    df_go
        ld.w    %r6, -1
        ld.w    %r8, 3
df_go:  ld.w    %r2, %r14
        ld.w    %r7, 16
        ld.w    %r4, 0
df_strip:
        ld.w    %r3, %r2
        ld.w    [%r3]+, %r4             ; rows 0-7: white bar
        ld.w    [%r3]+, %r4
        ld.w    [%r3]+, %r4
        ld.w    [%r3]+, %r4
        ld.w    [%r3]+, %r6             ; rows 8-9: top wall
        li      %r1, 39                 ; rows 10-87
df_row: ld.w    [%r3]+, %r5
        sub     %r1, 1
        jrne    df_row
        ext     4
        add     %r2, 0                  ; next strip: + 256
        sub     %r7, 1
        jrne    df_strip

        ld.w    %r2, %r14               ; side walls, x = 0-1 and 126-127, rows 10-87
        add     %r2, 20
        li      %r3, 0x100F14
        li      %r7, 78
        li      %r9, 0xC0
        li      %r11, 0x3F
        ld.w    %r10, %r8
        sll     %r10, 6                 ; the same low plane for bits 6-7
df_side:
        ld.ub   %r0, [%r2]
        or      %r0, 3
        ld.b    [%r2], %r0
        ext     1
        ld.ub   %r0, [%r2]
        and     %r0, -4
        or      %r0, %r8
        ext     1
        ld.b    [%r2], %r0
        ld.ub   %r0, [%r3]
        or      %r0, %r9
        ld.b    [%r3], %r0
        ext     1
        ld.ub   %r0, [%r3]
        and     %r0, %r11
        or      %r0, %r10
        ext     1
        ld.b    [%r3], %r0
        add     %r2, 2
        add     %r3, 2
        sub     %r7, 1
        jrne    df_side
        ret

; Set pixel (%r4, %r5) to grey level %r6; nothing off screen.
plot:   ld.w    %r0, %r4
        srl     %r0, 7
        jrne    pl_out                  ; x < 0 or x > 127
        ext     1
        cmp     %r5, 24                 ; y >= 88 (or negative)
        jruge   pl_out
        ld.w    %r0, %r4
        srl     %r0, 3
        sll     %r0, 8
        add     %r0, %r14
        add     %r0, %r5
        add     %r0, %r5                ; the high-plane byte
        ld.w    %r1, %r4
        and     %r1, 7
        ld.w    %r2, 1
        sll     %r2, %r1                ; the pixel's bit
        not     %r1, %r2
        ld.ub   %r3, [%r0]
        and     %r3, %r1
        cmp     %r6, 2
        jrlt    pl_h
        or      %r3, %r2
pl_h:   ld.b    [%r0], %r3
        ext     1
        ld.ub   %r3, [%r0]
        and     %r3, %r1
        ld.w    %r1, %r6
        and     %r1, 1
        jreq    pl_l
        or      %r3, %r2
pl_l:   ext     1
        ld.b    [%r0], %r3
pl_out: ret

; Rectangle at (%r4, %r5), %r7 wide (at least 1), %r8 high (at least 1), grey level %r6.
fill_rect:
        pushn   %r11
        ld.w    %r9, %r4
fr_row: ld.w    %r4, %r9
        ld.w    %r10, %r7
fr_col: call    plot
        add     %r4, 1
        sub     %r10, 1
        jrne    fr_col
        add     %r5, 1
        sub     %r8, 1
        jrne    fr_row
        popn    %r11
        ret

; Glyph %r6 of the font, black, top left at (%r4, %r5).
draw_glyph:
        pushn   %r11
        li      %r0, font
        add     %r6, %r6
        add     %r0, %r6
        ld.uh   %r8, [%r0]              ; 5 rows of 3 bits, top row and left column first
        ld.w    %r6, 3
        ld.w    %r9, 5
        ld.w    %r11, %r4
dg_row: ld.w    %r10, 3
        ld.w    %r4, %r11
dg_col: ld.w    %r0, %r8
        and     %r0, 1
        jreq    dg_skip
        call    plot
dg_skip:
        srl     %r8, 1
        add     %r4, 1
        sub     %r10, 1
        jrne    dg_col
        add     %r5, 1
        sub     %r9, 1
        jrne    dg_row
        popn    %r11
        ret

; %r6 (0-999) as three digits at (%r4, %r5).
draw_num:
        pushn   %r13
        ld.w    %r12, %r6
        ld.w    %r13, %r4
        ld.w    %r6, 0
        li      %r1, 100
dn_h:   cmp     %r12, %r1
        jrult   dn_h1
        sub     %r12, %r1
        add     %r6, 1
        jp      dn_h
dn_h1:  call    draw_glyph
        ld.w    %r6, 0
        ld.w    %r1, 10
dn_t:   cmp     %r12, %r1
        jrult   dn_t1
        sub     %r12, %r1
        add     %r6, 1
        jp      dn_t
dn_t1:  add     %r13, 4
        ld.w    %r4, %r13
        call    draw_glyph
        add     %r13, 4
        ld.w    %r4, %r13
        ld.w    %r6, %r12
        call    draw_glyph
        popn    %r13
        ret

; The frame buffer to the LCD: per strip, page and column in command mode, then the 176 bytes in data
; mode, the first by hand and the other 175 by DMA channel 0. The controller reverses every byte,
; commands too, so they go out mirrored.
lcd_send:
        li      %r4, 0x402D9            ; bit 1: LCD command (0) or data (1)
        li      %r5, 0x401F5            ; serial interface 3 transmit
        li      %r6, 0x048220           ; DMA channel 0
        ld.w    %r7, 0
        ld.w    %r8, %r14
ls_strip:
        bclr    [%r4], 1
        ld.w    %r0, 9
        sub     %r0, %r7
        and     %r0, 15
        li      %r1, 0xB0               ; page
        or      %r0, %r1
        mirror  %r0, %r0
        ld.b    [%r5], %r0
        ld.w    %r0, 8                  ; column, high part 0 (0x10 mirrored)
        ld.b    [%r5], %r0
        ld.w    %r0, 0                  ; column, low part 0
        ld.b    [%r5], %r0
        bset    [%r4], 1
        li      %r0, 175
        ld.h    [%r6], %r0              ; count
        ld.w    %r0, 0
        ext     2
        ld.h    [%r6], %r0
        ld.w    %r0, %r8
        add     %r0, 1
        ext     4
        ld.h    [%r6], %r0              ; source: from the second byte
        srl     %r0, 8
        srl     %r0, 8
        ext     6
        ld.h    [%r6], %r0
        ld.w    %r0, 1
        ext     12
        ld.h    [%r6], %r0              ; enable
        ld.ub   %r0, [%r8]
        ld.b    [%r5], %r0              ; first byte; the DMA follows with the rest
ls_wait:
        ext     12
        ld.uh   %r0, [%r6]
        and     %r0, 1
        jrne    ls_wait
        ext     4
        add     %r8, 0                  ; next strip: + 256
        add     %r7, 1
        cmp     %r7, 16
        jrne    ls_strip
        ret

        .align  4
; Background patterns, two rows a word (high plane, low plane, high, low): light-grey checks, light
; grey, light-grey lines, white.
patterns:
        .word   0xAA005500, 0xFF00FF00, 0x0000FF00, 0x00000000

; 3 x 5 glyphs: 0-9, H, I, note, cross. Bit 3r + c is row r, column c.
font:   .half   0x7B6F, 0x749A, 0x73E7, 0x79E7, 0x49ED, 0x79CF, 0x7BCF, 0x4927, 0x7BEF, 0x79EF
        .half   0x5BED, 0x7497, 0x3696, 0x0AA8

; Variables: their initial values, copied to 0x100 at start; the labels give their offsets.
        .align  4
v_base:
v_tick:   .word 0                       ; set by the tick interrupt
v_frame:  .word 0                       ; ticks so far
v_held:   .word 0                       ; keys down
v_press:  .word 0                       ; keys just pressed
v_state:  .word 0                       ; 0 serve, 1 play, 2 missed
v_bx:     .word 0                       ; ball, 1/16 pixel
v_by:     .word 0
v_vx:     .word 0
v_vy:     .word 0
v_px:     .word 54                      ; bat left edge
v_pw:     .word 20                      ; bat width
v_score:  .word 0
v_hi:     .word 0
v_newhi:  .word 0                       ; this round set a new best
v_pat:    .word 0                       ; background pattern
v_sound:  .word 1
v_speed:  .word 24                      ; ball's vertical speed, 1/16 pixel a tick
v_tleft:  .word 0                       ; tone: samples left
v_thalf:  .word 16                      ; tone: half wave, samples
v_tph:    .word 16                      ; tone: samples left in this half
v_tamp:   .word 300                     ; tone: loudness, signed
v_sready: .word 0x101400                ; the sound block to play next
v_end:
