// The order chime, the queue alarm and the spoken order, made with the browser's own audio and speech
// synthesis. Every failure is silent: a till without a sound device simply stays quiet.

let audio: AudioContext | null = null;

function context(): AudioContext | null {
  try {
    audio ??= new AudioContext();
    if (audio.state === 'suspended') void audio.resume().catch(() => {});
    return audio;
  } catch {
    return null;
  }
}

interface Note {
  type: OscillatorType;
  frequency: number;
  start: number;
  peak: number;
  rise: number;
  hold: number;
  fall: number;
  stop: number;
}

function play(notes: Note[]): void {
  const ctx = context();
  if (!ctx) return;
  try {
    const t0 = ctx.currentTime;
    for (const n of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = n.type;
      osc.frequency.value = n.frequency;
      const at = t0 + n.start;
      gain.gain.setValueAtTime(0, at);
      gain.gain.linearRampToValueAtTime(n.peak, at + n.rise);
      gain.gain.setValueAtTime(n.peak, at + n.hold);
      gain.gain.linearRampToValueAtTime(0, at + n.fall);
      osc.connect(gain).connect(ctx.destination);
      osc.start(at);
      osc.stop(at + n.stop);
    }
  } catch {
    // Silent by design.
  }
}

/** Three rising sine notes; `volume` 0 to 1. */
export function playOrderChime(volume = 1): void {
  const v = Math.min(1, Math.max(0.0001, Number.isFinite(volume) ? volume : 1));
  play(
    [523, 659, 784].map((frequency, i) => ({
      type: 'sine' as const,
      frequency,
      start: i * 0.2,
      peak: 0.9 * v,
      rise: 0.012,
      hold: 0.12,
      fall: 0.22,
      stop: 0.24,
    })),
  );
}

/** Four quick, urgent square-wave beeps. */
export function playQueueAlarm(): void {
  play(
    [0, 1, 2, 3].map((i) => ({
      type: 'square' as const,
      frequency: 1047,
      start: i * 0.13,
      peak: 0.55,
      rise: 0.005,
      hold: 0.055,
      fall: 0.08,
      stop: 0.09,
    })),
  );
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
