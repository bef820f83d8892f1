// Plays the core's samples out of a ring buffer and tells the page how many it has played, so that the
// page runs the core exactly as fast as the audio hardware takes the sound.
const capacity = 16384; // half a second at 32000 Hz, far above what the page keeps queued
const reportEvery = 256; // samples: fine enough for the page to hold the queue within a frame of its target

class RingPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(capacity);
    this.written = 0; // samples since the start; written - played is the fill
    this.played = 0;
    this.unreported = 0;
    this.port.onmessage = ({ data }) => {
      for (const sample of data) this.ring[this.written++ % capacity] = sample;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const available = Math.min(out.length, this.written - this.played);
    for (let i = 0; i < available; i++) out[i] = this.ring[this.played++ % capacity];
    out.fill(0, available); // ran dry: silence until the page catches up
    this.unreported += out.length;
    if (this.unreported >= reportEvery) {
      this.port.postMessage(this.played);
      this.unreported = 0;
    }
    return true;
  }
}

registerProcessor('ring-player', RingPlayer);
