// The page's sound: the core's samples go to an audio worklet at the core's own rate, and the worklet's
// reports of what it has played keep the frames in step with the audio hardware over the long run.
const sampleRate = 32000;

// About three frames queued: enough to ride over a late frame on the page's thread without a gap. The
// frames follow the display; only when the queue leaves this band does the page run a frame more or less.
const queueTarget = 1600;
const queueBand = 1000;
// Frames run faster than real time (stepped from the console, or fast forward) would queue sound without
// end: past this, well inside the worklet's ring, their sound is dropped.
const queueLimit = 8000;

export class Sound {
  constructor() {
    this.context = null;
    this.node = null; // present once the worklet has loaded
    this.gain = null;
    this.volume = 1;
    this.muted = false;
    this.sent = 0;
    this.played = 0;
    this.correcting = false;
  }

  get running() {
    return this.node !== null && this.context.state === 'running';
  }

  // Browsers hold audio until the first key, click or touch, so this is called from one.
  async start() {
    if (this.context) return this.context.resume();
    this.context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    await this.context.audioWorklet.addModule('sound-worklet.js');
    this.node = new AudioWorkletNode(this.context, 'ring-player', { outputChannelCount: [1] });
    this.node.port.onmessage = ({ data }) => (this.played = data);
    this.gain = new GainNode(this.context);
    this.node.connect(this.gain).connect(this.context.destination);
    this.setVolume(this.volume, this.muted);
  }

  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    if (this.gain) this.gain.gain.value = muted ? 0 : volume;
  }

  // Frames to run beyond the display's one: +1 while the queue runs low, -1 while it runs high, and 0
  // once it is back at its target, so that a correction is one frame per display frame and rare.
  correction() {
    const queued = this.sent - this.played;
    if (Math.abs(queued - queueTarget) > queueBand) this.correcting = true;
    if (this.correcting && Math.abs(queued - queueTarget) < 533 / 2) this.correcting = false;
    if (!this.correcting) return 0;
    return queued < queueTarget ? 1 : -1;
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
