// The page's share of the alarm channel: a banner for each alarm, a chime through Web Audio and the sentence
// through the browser's speech (zh-CN). Browsers, phones above all, let a page sound only after a touch: until
// then the page says "点按以开启声音". The last 50 alarms are kept for window.quorvane.alerts.
const $ = (id) => document.getElementById(id);
const KEPT = 50;
const BANNER_MS = 8000;

export class Alerts {
  constructor() {
    this.list = [];       // {at, kind, text}, the newest last
    this.audio = null;    // the AudioContext, once a touch allowed it
    this.spoken = 0;      // sentences handed to the browser's speech
    this.bannerTimer = 0;
  }

  start() {
    $('soundoff').hidden = false;
    const enable = () => {
      if (this.audio) return;
      try {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (Context) this.audio = new Context();
        if (this.audio && this.audio.state === 'suspended') this.audio.resume().catch(() => {});
      } catch (err) {
        console.error('Quorvane: no sound', err);
      }
      // Some browsers let speech speak only if it first spoke within a touch.
      if (window.speechSynthesis) window.speechSynthesis.speak(new SpeechSynthesisUtterance(''));
      $('soundoff').hidden = true;
    };
    document.addEventListener('pointerdown', enable);
    document.addEventListener('keydown', enable);
  }

  get soundOn() {
    return !!this.audio;
  }

  // Those told before the page opened: kept to read, not sounded.
  reset(alerts) {
    this.list = (Array.isArray(alerts) ? alerts : []).filter(valid).slice(-KEPT);
  }

  // One as it comes: kept, shown, chimed and spoken.
  tell(alert) {
    if (!valid(alert)) return;
    this.list.push({ at: alert.at, kind: alert.kind, text: alert.text });
    if (this.list.length > KEPT) this.list.shift();
    const banner = $('alertbanner');
    banner.textContent = alert.text;
    const urgent = alert.kind === 'off' || alert.kind === 'overspeed';
    banner.className = urgent ? 'warn' : '';
    banner.hidden = false;
    clearTimeout(this.bannerTimer);
    this.bannerTimer = setTimeout(() => { banner.hidden = true; }, BANNER_MS);
    this.chime(alert.kind === 'overspeed' ? 2 : alert.kind === 'off' ? 1 : 0);
    this.say(alert.text);
  }

  // Two short tones; `urgency` 1 lower and longer, 2 three sharp high ones (over the limit at a camera).
  chime(urgency) {
    const ctx = this.audio;
    if (!ctx) return;
    const tones = urgency === 2 ? [[1760, 0], [1760, 0.12], [1760, 0.24]]
      : urgency ? [[660, 0], [440, 0.2], [660, 0.4]] : [[880, 0], [1318.5, 0.14]];
    for (const [hz, start] of tones) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = hz;
      const t = ctx.currentTime + start;
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(0.3, t + 0.01);
      gain.gain.exponentialRampToValueAtTime(0.001, t + 0.18);
      osc.connect(gain).connect(ctx.destination);
      osc.start(t);
      osc.stop(t + 0.2);
    }
  }

  say(text) {
    if (!this.audio || !window.speechSynthesis) return;
    const u = new SpeechSynthesisUtterance(text);
    u.lang = 'zh-CN';
    window.speechSynthesis.speak(u);
    this.spoken += 1;
  }

  copy() {
    return this.list.map((a) => ({ ...a }));
  }
}

function valid(a) {
  return a && typeof a.text === 'string' && typeof a.kind === 'string';
}
