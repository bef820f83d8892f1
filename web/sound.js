// The page's sound: the core's samples go to an audio worklet at the core's own rate, and the worklet's
// reports of what it has played are the clock that paces the frames.
const sampleRate = 32000;

// About three frames queued: enough to ride over a late frame on the page's thread without a gap.
const queueTarget = 1600;
// Frames run faster than real time (stepped from the console) would queue sound without end: past this,
// well inside the worklet's ring, their sound is dropped.
const queueLimit = 8000;

export class Sound {
  constructor(onPlayed) {
    this.onPlayed = onPlayed;
    this.context = null;
    this.node = null; // present once the worklet has loaded
    this.sent = 0;
    this.played = 0;
  }

  get running() {
    return this.node !== null && this.context.state === 'running';
  }

  // Browsers hold audio until the first key or click, so this is called from one.
  async start() {
    if (this.context) return this.context.resume();
    this.context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    await this.context.audioWorklet.addModule('sound-worklet.js');
    this.node = new AudioWorkletNode(this.context, 'ring-player', { outputChannelCount: [1] });
    this.node.port.onmessage = ({ data }) => {
      this.played = data;
      this.onPlayed();
    };
    this.node.connect(this.context.destination);
  }

  wantsMore() {
    return this.sent - this.played < queueTarget;
  }

  push(samples) {
    if (this.sent - this.played + samples.length > queueLimit) return;
    this.node.port.postMessage(samples);
    this.sent += samples.length;
  }

  suspend() {
    return this.context?.suspend();
  }

  resume() {
    return this.context?.resume();
  }
}
