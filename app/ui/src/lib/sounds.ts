/** One tone of a sound: a wave from `start` to `stop` (seconds after the call) with its gain envelope. */
export interface Tone {
  type: OscillatorType;
  frequency: number;
  start: number;
  /** The gain reached at `attackEnd` and held until `holdEnd`. */
  peak: number;
  attackEnd: number;
  holdEnd: number;
  /** Silent from here. */
  releaseEnd: number;
  stop: number;
}

/** Four short high beeps: an order waits too long. */
export function queueAlarmTones(): Tone[] {
  return [0, 0.13, 0.26, 0.39].map((start) => ({
    type: 'square',
    frequency: 1047,
    start,
    peak: 0.55,
    attackEnd: start + 0.005,
    holdEnd: start + 0.055,
    releaseEnd: start + 0.08,
    stop: start + 0.09,
  }));
}

/** Three rising notes: an order is confirmed. */
export function orderChimeTones(volume = 1): Tone[] {
  const level = Number.isFinite(volume) ? Math.min(1, Math.max(0.0001, volume)) : 1;
  return [
    [523, 0],
    [659, 0.2],
    [784, 0.4],
  ].map(([frequency, start]) => ({
    type: 'sine',
    frequency,
    start,
    peak: 0.9 * level,
    attackEnd: start + 0.012,
    holdEnd: start + 0.12,
    releaseEnd: start + 0.22,
    stop: start + 0.24,
  }));
}

let audio: AudioContext | null = null;

function audioContext(): AudioContext | null {
  const Ctor = globalThis.AudioContext;
  if (!Ctor) return null;
  audio ??= new Ctor();
  if (audio.state === 'suspended') void audio.resume().catch(() => {});
  return audio;
}

function play(tones: readonly Tone[]): void {
  try {
    const ctx = audioContext();
    if (!ctx) return;
    const t0 = ctx.currentTime;
    for (const tone of tones) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = tone.type;
      osc.frequency.value = tone.frequency;
      gain.gain.setValueAtTime(0, t0 + tone.start);
      gain.gain.linearRampToValueAtTime(tone.peak, t0 + tone.attackEnd);
      gain.gain.setValueAtTime(tone.peak, t0 + tone.holdEnd);
      gain.gain.linearRampToValueAtTime(0, t0 + tone.releaseEnd);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(t0 + tone.start);
      osc.stop(t0 + tone.stop);
    }
  } catch {
    // No sound is better than an error in the middle of service.
  }
}

export function playQueueAlarm(): void {
  play(queueAlarmTones());
}

/** `volume` from 0 to 1 (default 1). */
export function playOrderChime(volume = 1): void {
  play(orderChimeTones(volume));
}

/** The Turkish voice to speak with: one named Ahmet, else one that is not a female voice, else any Turkish one. */
export function preferredTurkishVoice(voices: readonly SpeechSynthesisVoice[]): SpeechSynthesisVoice | null {
  const turkish = voices.filter((v) => v.lang.toLowerCase().startsWith('tr'));
  return (
    turkish.find((v) => v.name.includes('Ahmet') || v.voiceURI.includes('Ahmet')) ??
    turkish.find((v) => !v.name.includes('Emel') && !v.name.toLowerCase().includes('female')) ??
    turkish[0] ??
    null
  );
}

/** Speaks a Turkish sentence as the order announcement does; without speech synthesis it says nothing. */
export function speakTurkish(text: string): void {
  const synth = globalThis.speechSynthesis;
  if (!synth || text === '') return;
  const say = () => {
    try {
      synth.cancel();
      const u = new SpeechSynthesisUtterance(text);
      u.lang = 'tr-TR';
      u.rate = 0.95;
      u.pitch = 1;
      u.volume = 1;
      const voice = preferredTurkishVoice(synth.getVoices());
      if (voice) u.voice = voice;
      synth.speak(u);
    } catch {
      // Silent by design.
    }
  };
  // The voice list fills in asynchronously on some engines: wait for it once, but never longer than a moment.
  if (synth.getVoices().length > 0) {
    say();
    return;
  }
  let spoken = false;
  const once = () => {
    if (spoken) return;
    spoken = true;
    synth.removeEventListener?.('voiceschanged', once);
    say();
  };
  synth.addEventListener?.('voiceschanged', once);
  setTimeout(once, 500);
}
