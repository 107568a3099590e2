// The program's live event stream: each message handed on by its name, and the computer taken for lost when it
// falls silent (a beat comes every second).
const $ = (id) => document.getElementById(id);
const LOST_MS = 2200;  // two beats missed: the computer's network gone, or it asleep

export class Feed {
  // `handlers`: a function for each event's data, by its name; `onLost(lost)` when that changes.
  constructor(handlers, onLost) {
    this.handlers = handlers;
    this.onLost = onLost;
    this.source = null;
    this.connected = false;
    this.lost = false;
    this.lastHeard = 0;  // performance.now() of the stream's last message
  }

  start() {
    this.connect();
    setInterval(() => this.watch(), 250);
  }

  connect() {
    const source = new EventSource('/events');
    this.source = source;
    const handle = (fn) => (e) => {
      this.heard();
      try {
        fn(JSON.parse(e.data));
      } catch (err) {
        console.error('Quorvane: an event could not be read', err);
      }
    };
    for (const [name, fn] of Object.entries(this.handlers)) source.addEventListener(name, handle(fn));
    source.addEventListener('beat', () => this.heard());
    source.onopen = () => this.heard();
    source.onerror = () => {
      if (source !== this.source) return;
      this.connected = false;
      $('banner').hidden = false;
      // The browser retries by itself unless the answer was not a stream; then the page tries again, or, no
      // longer let in (a device removed on the computer), shows the pairing page.
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        fetch('/events', { method: 'HEAD' })
          .then((r) => { if (r.status === 401) location.reload(); })
          .catch(() => {});
        setTimeout(() => { if (source === this.source) this.connect(); }, 2000);
      }
    };
  }

  heard() {
    this.lastHeard = performance.now();
    if (!this.connected || this.lost) {
      this.connected = true;
      this.setLost(false);
      $('banner').hidden = true;
    }
  }

  setLost(lost) {
    if (lost === this.lost) return;
    this.lost = lost;
    this.onLost(lost);
  }

  // A stream that falls silent stays open in the browser until the network gives up on it, minutes later: the
  // page lets it go itself and connects anew, as often as the computer stays lost.
  watch() {
    const now = performance.now();
    if (!this.lastHeard || now - this.lastHeard < LOST_MS) return;
    this.setLost(true);
    this.connected = false;
    $('banner').hidden = false;
    this.lastHeard = now;
    this.source.close();
    this.connect();
  }
}
